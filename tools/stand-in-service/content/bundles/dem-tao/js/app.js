// Counting game: shows a few apples and asks how many there are.
(function () {
  var apples = document.getElementById('apples');
  var choices = document.getElementById('choices');
  var result = document.getElementById('result');

  function newRound() {
    var count = 2 + Math.floor(Math.random() * 5);
    apples.innerHTML = '';
    for (var i = 0; i < count; i++) {
      var img = document.createElement('img');
      img.src = 'img/tao.svg';
      img.alt = 'Quả táo';
      apples.appendChild(img);
    }
    choices.innerHTML = '';
    [count - 1, count, count + 1].sort(function () { return Math.random() - 0.5; }).forEach(function (n) {
      var b = document.createElement('button');
      b.type = 'button';
      b.textContent = String(n);
      b.addEventListener('click', function () {
        var ok = n === count;
        result.textContent = ok ? 'Đúng rồi! Em giỏi quá ⭐' : 'Chưa đúng, em thử lại nhé!';
        result.className = 'result ' + (ok ? 'dung' : 'sai');
        if (ok) setTimeout(newRound, 1200);
      });
      choices.appendChild(b);
    });
  }

  newRound();
})();
