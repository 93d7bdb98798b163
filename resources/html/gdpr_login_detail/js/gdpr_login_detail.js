// Page side of the GDPR detail page: native code is reached only by
// navigating to zelksdk://ui?button=<name>, where the name is "back" or the
// code of a language that native code appended.
function sendButton(name) {
  window.location.href = 'zelksdk://ui?button=' + encodeURIComponent(name);
}

// One entry of the language drop-down: its display name shown as text, its
// code sent as the button when chosen.
function appendButton(name, code) {
  var item = document.createElement('li');
  var button = document.createElement('button');
  button.type = 'button';
  button.textContent = name;
  button.setAttribute('data-code', code);
  button.onclick = function() {
    document.getElementById('language_list').hidden = true;
    sendButton(code);
  };
  item.appendChild(button);
  document.getElementById('language_list').appendChild(item);
}

function updateDropDownSelect(name) {
  document.getElementById('language_select').textContent = name;
}

function toggleLanguageList() {
  var list = document.getElementById('language_list');
  list.hidden = !list.hidden;
}
