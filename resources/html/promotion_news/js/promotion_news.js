// The news page's tabs: a click on a tab marks it and shows its pane. The
// screen listens to the same clicks and follows the selection natively.

function showNewsTab(index) {
  var wanted = String(index);
  var links = document.querySelectorAll('#add_tabs .nav-link');
  for (var i = 0; i < links.length; ++i)
    links[i].className = links[i].getAttribute('data-index') === wanted ? 'nav-link active show' : 'nav-link';
  var panes = document.querySelectorAll('#tabContent > .tab-pane');
  for (var j = 0; j < panes.length; ++j)
    panes[j].className = panes[j].id === 'tab-' + wanted ? 'tab-pane active show' : 'tab-pane';
}

document.addEventListener('click', function (event) {
  var link = event.target && event.target.closest ? event.target.closest("#add_tabs a[data-toggle='tab']") : null;
  if (!link) return;
  event.preventDefault();
  showNewsTab(link.getAttribute('data-index'));
});

// Sends a page message to the screen (the screens read "button").
function newsSend(button) {
  window.location.href = 'zelksdk://ui?button=' + encodeURIComponent(button);
}
