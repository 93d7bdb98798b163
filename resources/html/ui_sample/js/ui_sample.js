// Page side of the sample screen: native code is reached only by navigating
// to the screen's scheme.
function sendNative(url) {
  window.location.href = url;
}

function setMessage(text) {
  document.getElementById('message').textContent = text;
}
