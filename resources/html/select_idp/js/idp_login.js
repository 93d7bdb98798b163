// The provider list arrives as logos with empty buttons: each button takes
// its provider's name from the logo's alt text, as plain text.
(function () {
  function nameButtons(list) {
    var items = list.querySelectorAll('li');
    for (var i = 0; i < items.length; ++i) {
      var logo = items[i].querySelector('img');
      var button = items[i].querySelector('button');
      if (logo && button && !button.textContent) button.textContent = logo.getAttribute('alt') || '';
    }
  }
  document.addEventListener('DOMContentLoaded', function () {
    var list = document.querySelector('ul.idp');
    if (!list) return;
    nameButtons(list);
    new MutationObserver(function () { nameButtons(list); }).observe(list, { childList: true });
  });
})();
