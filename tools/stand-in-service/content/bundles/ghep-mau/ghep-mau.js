// Colour quiz: asks for one colour by its Vietnamese name.
(function () {
  var mau = [
    { ten: 'đỏ', ma: '#ff4d4d' }, { ten: 'vàng', ma: '#ffd84d' }, { ten: 'xanh lá', ma: '#4cb96b' },
    { ten: 'xanh dương', ma: '#3867d6' }, { ten: 'cam', ma: '#ff9f43' }, { ten: 'tím', ma: '#a29bfe' }
  ];
  var ten = document.getElementById('ten-mau');
  var bang = document.getElementById('bang');
  var ketQua = document.getElementById('ket-qua');

  function vong() {
    var dung = mau[Math.floor(Math.random() * mau.length)];
    ten.textContent = dung.ten;
    ten.style.color = dung.ma;
    bang.innerHTML = '';
    mau.forEach(function (m) {
      var o = document.createElement('button');
      o.type = 'button';
      o.style.background = m.ma;
      o.setAttribute('aria-label', 'Màu ' + m.ten);
      o.addEventListener('click', function () {
        ketQua.textContent = m === dung ? 'Chính xác! 🎉' : 'Đây là màu ' + m.ten + ', em thử lại nhé!';
        if (m === dung) setTimeout(vong, 1000);
      });
      bang.appendChild(o);
    });
  }

  vong();
})();
