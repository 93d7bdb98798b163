// Shared script of the launcher's pages. It declares no `$`: the screens
// declare their own selector shorthand on the update and main pages.
(function () {
  'use strict';

  function isWebAddress(text) {
    return typeof text === 'string' && /^https?:\/\/[^\s]+$/i.test(text);
  }

  // The promotion banners: one slide per {imageUrl, link} of `list`, built
  // into the element of class `wrapperName` inside the first element that
  // `containerSelector` matches (made when missing). Addresses other than
  // http(s) are left out; texts are never parsed as markup. Slides change
  // every 4 s and by their dots; a click opens the link in the system
  // browser (as a pop-up of the page). Returns the number of slides.
  function initializeSwiperSlider(list, containerSelector, wrapperName) {
    var container = document.querySelector(containerSelector);
    if (!container) return 0;
    var wrapper = container.querySelector('.' + wrapperName);
    if (!wrapper) {
      wrapper = document.createElement('div');
      wrapper.className = wrapperName;
      container.appendChild(wrapper);
    }
    if (container.__zelkSliderTimer) clearInterval(container.__zelkSliderTimer);
    wrapper.replaceChildren();
    var oldDots = container.querySelector('.swiper_dots');
    if (oldDots) oldDots.remove();

    var slides = [];
    (Array.isArray(list) ? list : []).forEach(function (banner) {
      if (!banner || !isWebAddress(banner.imageUrl)) return;
      var slide = document.createElement('a');
      slide.className = 'swiper_slide';
      if (isWebAddress(banner.link)) {
        slide.href = banner.link;
        slide.target = '_blank';
        slide.rel = 'noopener noreferrer';
      }
      var image = document.createElement('img');
      image.src = banner.imageUrl;
      image.alt = '';
      image.draggable = false;
      slide.appendChild(image);
      wrapper.appendChild(slide);
      slides.push(slide);
    });
    container.classList.toggle('empty', slides.length === 0);
    if (slides.length === 0) return 0;

    var dots = document.createElement('div');
    dots.className = 'swiper_dots';
    var current = 0;
    function showSlide(index) {
      current = (index + slides.length) % slides.length;
      slides.forEach(function (slide, i) { slide.classList.toggle('active', i === current); });
      Array.prototype.forEach.call(dots.children, function (dot, i) { dot.classList.toggle('active', i === current); });
    }
    slides.forEach(function (slide, i) {
      var dot = document.createElement('button');
      dot.type = 'button';
      dot.className = 'swiper_dot';
      dot.addEventListener('click', function () { showSlide(i); });
      dots.appendChild(dot);
    });
    container.appendChild(dots);
    showSlide(0);
    if (slides.length > 1) {
      container.__zelkSliderTimer = setInterval(function () { showSlide(current + 1); }, 4000);
    }
    return slides.length;
  }

  // A small chainable selection for pages that ask for one (the error
  // pop-up names it `$`): removeClass, addClass, attr and find.
  function ZelkSelection(nodes) { this.nodes = nodes; }
  ZelkSelection.prototype.removeClass = function (name) {
    this.nodes.forEach(function (node) { node.classList.remove(name); });
    return this;
  };
  ZelkSelection.prototype.addClass = function (name) {
    this.nodes.forEach(function (node) { node.classList.add(name); });
    return this;
  };
  ZelkSelection.prototype.attr = function (name, value) {
    if (value === undefined) return this.nodes.length ? this.nodes[0].getAttribute(name) : undefined;
    this.nodes.forEach(function (node) { node.setAttribute(name, String(value)); });
    return this;
  };
  ZelkSelection.prototype.find = function (selector) {
    var found = [];
    this.nodes.forEach(function (node) {
      Array.prototype.forEach.call(node.querySelectorAll(selector), function (child) {
        if (found.indexOf(child) < 0) found.push(child);
      });
    });
    return new ZelkSelection(found);
  };
  function zelkSelect(selector) {
    return new ZelkSelection(Array.prototype.slice.call(document.querySelectorAll(selector)));
  }

  window.initializeSwiperSlider = initializeSwiperSlider;
  window.zelkSelect = zelkSelect;
  // A page that loads this script with data-selection="$" gets the selection
  // as its global `$` (the error pop-up's tall layout is written for it).
  var self = document.currentScript;
  if (self && self.getAttribute('data-selection') === '$') window.$ = zelkSelect;

  // The pages' forms are never sent: Enter in a field must not reload them.
  document.addEventListener('submit', function (event) { event.preventDefault(); }, true);
})();
