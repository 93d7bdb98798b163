// The Lounge sign-in page's functions, shared by every language form of the
// page. The screen calls initIdpList once the page has loaded; the page
// reports its buttons as zelksdk://ui?button=<name>[&key=value...].

function loungeSend(button, params) {
  var url = 'zelksdk://ui?button=' + encodeURIComponent(button);
  if (params) {
    Object.keys(params).forEach(function (key) {
      url += '&' + encodeURIComponent(key) + '=' + encodeURIComponent(params[key]);
    });
  }
  window.location.href = url;
}

// checkBoxVisible: the agreement check box shows and must be ticked before a
// provider is chosen; autoLoginChecked: the automatic sign-in check's state;
// providers: [{name, img}] in display order. Texts go in as text, never as
// markup.
function initIdpList(checkBoxVisible, autoLoginChecked, providers) {
  var list = document.getElementById('idp_list');
  while (list.firstChild) list.removeChild(list.firstChild);
  (providers || []).forEach(function (provider, index) {
    var item = document.createElement('li');
    var button = document.createElement('button');
    button.type = 'button';
    button.className = 'idp';
    if (provider.img) {
      var image = document.createElement('img');
      image.setAttribute('src', provider.img);
      image.setAttribute('alt', '');
      button.appendChild(image);
    }
    var name = document.createElement('span');
    name.textContent = provider.name;
    button.appendChild(name);
    button.addEventListener('click', function () {
      loungeSend('ok', { selectedIndex: index, checkState: document.getElementById('agree_check').checked });
    });
    item.appendChild(button);
    list.appendChild(item);
  });
  document.getElementById('agree_row').style.display = checkBoxVisible ? '' : 'none';
  document.getElementById('auto_login').checked = !!autoLoginChecked;
}
