// The page's functions, shared by every language form of the page; each
// form sets REPAY_LABELS, the button texts by state.

// Button states the screen names in its scripts.
var REPAY_BUTTON_STATE = Object.freeze({ NeedRepay: 'need', AlreadyRepay: 'done', CantRepay: 'cant' });

// Reports a button: zelksdk://ui?button=<name>[&key=value...].
function repaySend(button, params) {
  var url = 'zelksdk://ui?button=' + encodeURIComponent(button);
  if (params) {
    Object.keys(params).forEach(function (key) {
      url += '&' + encodeURIComponent(key) + '=' + encodeURIComponent(params[key]);
    });
  }
  window.location.href = url;
}

function setGuide(first, second) {
  document.getElementById('guide_first').textContent = first;
  document.getElementById('guide_second').textContent = second;
}

function setCSCode(code) {
  document.getElementById('cs_code').textContent = code;
}

function setTitle(repaid, total) {
  document.getElementById('repaid_count').textContent = repaid;
  document.getElementById('total_count').textContent = total;
}

function setGameStartButtonEnable(enabled) {
  document.getElementById('game_start').disabled = !enabled;
}

// Fills one purchase row; the row keeps the purchase's id.
function fillPurchase(row, purchase) {
  row.setAttribute('data-id', purchase.id);
  row.querySelector('.name').textContent = purchase.name;
  row.querySelector('.period').textContent = purchase.period;
  row.querySelector('.price').textContent = purchase.price;
  var button = row.querySelector('button');
  button.textContent = REPAY_LABELS[purchase.buttonStatus] || REPAY_LABELS.cant;
  button.disabled = purchase.buttonStatus !== REPAY_BUTTON_STATE.NeedRepay;
}

function setRepayItemList(markets) {
  var list = document.getElementById('market_list');
  list.textContent = '';
  var marketIndex = 0;
  markets.forEach(function (market) {
    if (!market || market.marketName === undefined) return;
    var section = document.createElement('div');
    section.className = market.isAvailableMarket ? 'market' : 'market unavailable';
    var heading = document.createElement('h2');
    heading.textContent = market.marketName + ' (' + market.purchasesCount + ')';
    section.appendChild(heading);
    if (market.isAvailableMarket) {
      var thisMarket = marketIndex++;
      (market.purchases || []).forEach(function (purchase, index) {
        var row = document.createElement('div');
        row.className = 'purchase';
        ['name', 'period', 'price'].forEach(function (cls) {
          var cell = document.createElement('span');
          cell.className = cls;
          row.appendChild(cell);
        });
        var button = document.createElement('button');
        button.type = 'button';
        button.addEventListener('click', function () {
          repaySend('repay', { market: thisMarket, index: index });
        });
        row.appendChild(button);
        fillPurchase(row, purchase);
        section.appendChild(row);
      });
    }
    list.appendChild(section);
  });
}

function changePurchaseItemState(purchase) {
  var rows = document.querySelectorAll('#market_list .purchase');
  for (var i = 0; i < rows.length; ++i) {
    if (rows[i].getAttribute('data-id') === purchase.id) fillPurchase(rows[i], purchase);
  }
}
