// Shared page helpers of the SDK pages: copied into each page folder's js/ at build.

// Reports a button to the screen: zelksdk://ui?button=<name>[&key=value...].
// Values are percent-encoded; the screen reads them as they stand.
function zelkSend(button, params) {
  var url = 'zelksdk://ui?button=' + encodeURIComponent(button);
  if (params) {
    Object.keys(params).forEach(function (key) {
      url += '&' + encodeURIComponent(key) + '=' + encodeURIComponent(params[key]);
    });
  }
  window.location.href = url;
}
