// Page side of the phone certification and phone-number change pages.
// Native code is reached only by navigating to zelksdk://ui?button=<name>;
// phone numbers, country codes and codes are sent as digits only, so no
// other character of what the user typed reaches the address.
function sendButton(name, extra) {
  window.location.href = 'zelksdk://ui?button=' + name + (extra || '');
}

function byId(id) { return document.getElementById(id); }

function digits(text) { return String(text || '').replace(/[^0-9]/g, ''); }

function valueOf(id) {
  var element = byId(id);
  return element ? element.value : '';
}

function setText(id, text) {
  var element = byId(id);
  if (element) element.textContent = text;
}

function sendCode(name) { sendButton(name, '&code=' + digits(valueOf('code'))); }

function sendPhoneNumber() {
  sendButton('send', '&country_code=' + digits(valueOf('country_code')) + '&phone_number=' + digits(valueOf('phone_number')));
}

function setPhoneNumber(text) {
  setText('phone_number_text', text);
  showCodeInput();
}
function setCurrentPhoneNumber(text) { setText('current_phone_number', text); }
function setErrorMessage(text) { setText('code_error', text); }
function setCodeInputErrorMessage(text) { setText('code_error', text); }
function setPhoneNumberInputErrorMessage(text) { setText('phone_number_error', text); }

function setEnableResend(enabled) {
  var resend = byId('resend');
  if (resend) resend.disabled = !enabled;
}

function setEnableSendButton(enabled) {
  var send = byId('send');
  if (send) send.disabled = !enabled;
}

function setOkButtonEnableFromTimer(enabled) {
  var ok = byId('ok');
  if (ok) ok.disabled = !enabled;
}

function setConfirmBtn(enabled) {
  var ok = byId('ok');
  if (ok) ok.disabled = !enabled;
}

// The code phase of the phone-number page: the code field and its buttons.
function showCodeInput() {
  var phase = byId('code_phase');
  if (phase) phase.hidden = false;
}

// codes: the country codes offered, selected: the one chosen at first (it
// need not be one of the list).
function setCountryCodeList(codes, selected) {
  var select = byId('country_code');
  if (!select) return;
  select.textContent = '';
  (codes || []).forEach(function(code) {
    var option = document.createElement('option');
    option.value = code;
    option.textContent = '+' + code;
    select.appendChild(option);
  });
  select.value = selected;
}

var timerHandle = null;

// Counts `seconds` down in the timer element as m:ss.
function startTimer(seconds) {
  var left = parseInt(seconds, 10) || 0;
  if (timerHandle) clearInterval(timerHandle);
  function show() {
    var minutes = Math.floor(Math.max(left, 0) / 60);
    var rest = Math.max(left, 0) % 60;
    setText('timer', minutes + ':' + (rest < 10 ? '0' : '') + rest);
  }
  show();
  timerHandle = setInterval(function() {
    left -= 1;
    show();
    if (left <= 0) {
      clearInterval(timerHandle);
      timerHandle = null;
    }
  }, 1000);
}
