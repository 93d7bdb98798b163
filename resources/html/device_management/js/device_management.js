// Page side of the device-management pop-ups. Native code is reached only by
// navigating to zelksdk://ui?button=<name> with further keys; texts from
// native code are shown as text, never as markup.
function sendButton(name, extra) {
  window.location.href = 'zelksdk://ui?button=' + name + (extra || '');
}

function byId(id) { return document.getElementById(id); }

function setText(id, text) {
  var element = byId(id);
  if (!element) return;
  element.textContent = text;
  element.hidden = false;
}

function showElement(id, visible) {
  var element = byId(id);
  if (element) element.hidden = !visible;
}

// Join offer.
function set_join_enable(enabled) {
  var join = byId('join');
  if (join) join.disabled = !enabled;
}

// Message, error and confirm pop-ups.
function setTitle(text) { setText('title', text); }
function setErrorMessage1(text) { setText('message1', text); }
function setErrorMessage2(text) { setText('message2', text); }
function setErrorCode(text) { setText('error_code', text); }
function setEnableOkButton(enabled, label) {
  setText('confirm', label);
  showElement('confirm', enabled);
}
function setEnableCancelButton(enabled, label) {
  setText('cancel', label);
  showElement('cancel', enabled);
}
function setEnableCloseButton(enabled) { showElement('close', enabled); }
function setEnableCustomerCenterButton(enabled) { showElement('go_to_customer_center', enabled); }
function setConfirmButton(label) { setText('ok', label); }

// Registered done.
function setRegDate(text) { setText('reg_date', text); }
function setRegDeviceName(text) { setText('reg_device_name', text); }

// Device list.
var maxDeviceCount = 0;

function hideAllPopup() {
  var popups = document.querySelectorAll('.dialog');
  for (var i = 0; i < popups.length; i++) popups[i].hidden = true;
}

function showPopup(id, messageId, text) {
  hideAllPopup();
  setText(messageId, text);
  showElement(id, true);
}

function setEnableDeviceNameChangeErrorPopup(enabled, text) {
  if (enabled) showPopup('rename_error_popup', 'rename_error_message', text); else showElement('rename_error_popup', false);
}
function setEnableDeviceRemoveErrorPopup(enabled, text) {
  if (enabled) showPopup('remove_error_popup', 'remove_error_message', text); else showElement('remove_error_popup', false);
}
function setErrorMessagePopup(enabled, text) {
  if (enabled) showPopup('error_popup', 'error_message', text); else showElement('error_popup', false);
}

function setMaxDeviceCount(count) {
  maxDeviceCount = parseInt(count, 10) || 0;
  setText('max_device_count', String(maxDeviceCount));
}

// devices: [{name, reg_date, is_current_device}], in the model's order; the
// index sent back is the position in this list.
function setDeviceList(devices) {
  var list = byId('device_list');
  list.textContent = '';
  (devices || []).forEach(function(device, index) {
    var row = document.createElement('li');
    row.className = 'device' + (device.is_current_device ? ' current' : '');
    var name = document.createElement('span');
    name.className = 'device_name';
    name.textContent = device.name;
    var date = document.createElement('span');
    date.className = 'device_date';
    date.textContent = device.reg_date;
    var rename = document.createElement('button');
    rename.type = 'button';
    rename.className = 'rename';
    rename.textContent = '\u270E';
    rename.onclick = function() { openRename(index, device.name); };
    var remove = document.createElement('button');
    remove.type = 'button';
    remove.className = 'remove';
    remove.textContent = '\u2715';
    remove.disabled = !!device.is_current_device;
    remove.onclick = function() { sendButton('delete_device', '&index=' + index); };
    row.appendChild(name);
    row.appendChild(date);
    row.appendChild(rename);
    row.appendChild(remove);
    list.appendChild(row);
  });
  setText('device_count', String((devices || []).length));
}

function openRename(index, name) {
  hideAllPopup();
  var input = byId('rename_input');
  input.value = name;
  input.setAttribute('data-index', String(index));
  showElement('rename_popup', true);
}

function sendRename() {
  var input = byId('rename_input');
  var index = parseInt(input.getAttribute('data-index'), 10) || 0;
  showElement('rename_popup', false);
  sendButton('change_device_name', '&index=' + index + '&name=' + encodeURIComponent(input.value));
}
