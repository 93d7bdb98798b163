// Page side of the log-in form. Native code is reached only by navigating to
// zelksdk://ui?button=<name>; texts from native code arrive as string
// literals and are shown as text, except the pop-up message, whose line
// breaks arrive as "<br />".
function sendButton(name) {
  window.location.href = 'zelksdk://ui?button=' + encodeURIComponent(name);
}

function showError(id, text) {
  var element = document.getElementById(id);
  element.textContent = text;
  element.classList.add('shown');
}

function hideError(id) {
  var element = document.getElementById(id);
  element.textContent = '';
  element.classList.remove('shown');
}

function setEmailError(text) { showError('email_error', text); }
function removeEmailError() { hideError('email_error'); }
function setPasswordError(text) { showError('password_error', text); }
function removePasswordError() { hideError('password_error'); }

function activeLoginButton(active) {
  document.getElementById('login').classList.toggle('inactive', !active);
}

// The message's only markup is the line break: every other text is shown as
// text.
function setPopupError(first, message, third) {
  document.getElementById('popup_error_first').textContent = first;
  var body = document.getElementById('popup_error_message');
  body.textContent = '';
  String(message).split('<br />').forEach(function(line, index) {
    if (index > 0) body.appendChild(document.createElement('br'));
    body.appendChild(document.createTextNode(line));
  });
  document.getElementById('popup_error_third').textContent = third;
  document.getElementById('popup_error').hidden = false;
}

function closePopupError() {
  document.getElementById('popup_error').hidden = true;
}
