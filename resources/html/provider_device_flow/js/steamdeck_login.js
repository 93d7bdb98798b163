// Page side of the device sign-in, filled by its screen; every text is shown
// as text, never as markup.
function setText(id, text) { document.getElementById(id).textContent = text; }
function formatTime(seconds) {
  var sign = seconds < 0 ? '-' : '';
  var left = Math.abs(seconds);
  var minutes = Math.floor(left / 60);
  var rest = left % 60;
  return sign + minutes + ':' + (rest < 10 ? '0' : '') + rest;
}
function initUI(userCode, url, seconds) {
  updateUserCode(userCode);
  updateUrl(url);
  updateTime(seconds);
}
function updateUserCode(userCode) { setText('user_code', userCode); }
function updateUrl(url) { setText('verification_url', url); }
function updateTime(seconds) { setText('remain_time', formatTime(seconds)); }
function showError() { document.getElementById('error').classList.remove('hide'); }
