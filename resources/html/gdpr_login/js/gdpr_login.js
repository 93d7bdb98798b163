// Page side of the GDPR consent screen: native code is reached only by
// navigating to zelksdk://ui?button=<name>, with the four consent flags or
// the entry's index as further keys.
function sendButton(name, extra) {
  window.location.href = 'zelksdk://ui?button=' + name + (extra || '');
}

function sendGameStart() {
  var keys = '';
  for (var n = 1; n <= 4; n++) {
    var box = document.getElementById('terms' + n);
    keys += '&terms' + n + '=' + (box && box.checked && !box.disabled ? 'true' : 'false');
  }
  sendButton('game_start', keys);
}

function sendViewMore(index) {
  sendButton('view_more', '&index=' + String(parseInt(index, 10) || 0));
}

// Entries without a title were not listed by the model: they are hidden and
// always send false.
function hideEmptyTerms() {
  var entries = document.querySelectorAll('.terms_entry');
  for (var i = 0; i < entries.length; i++) {
    var title = entries[i].querySelector('.terms_title');
    if (title && title.textContent.trim() === '') {
      entries[i].hidden = true;
      entries[i].querySelector('input').disabled = true;
    }
  }
}

function selectAll(checked) {
  for (var n = 1; n <= 4; n++) {
    var box = document.getElementById('terms' + n);
    if (box && !box.disabled) box.checked = checked;
  }
}

function syncSelectAll() {
  var all = true;
  for (var n = 1; n <= 4; n++) {
    var box = document.getElementById('terms' + n);
    if (box && !box.disabled && !box.checked) all = false;
  }
  document.getElementById('select_all').checked = all;
}
