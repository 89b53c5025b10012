'use strict';
// The demo content of the stand-in service: catalogue, lessons with their item
// trees, places and schools, accounts, notifications, guides and contact text.
// Files are named by their file name; lib/files.js finds them on disk.

const levels = [
  { id: 'cap-tieu-hoc', name: 'Tiểu học' },
  { id: 'cap-mam-non', name: 'Mầm non' },
];

// Grades of the primary level form the catalogue; the preschool grade exists only
// for registration and the full grade list.
const grades = [
  ...[1, 2, 3, 4, 5].map((n) => ({
    id: `khoi-${n}`,
    name: `Lớp ${n}`,
    education_level_id: 'cap-tieu-hoc',
    ordinal: n,
    in_catalog: true,
    upload_files: {
      begin: `grade-${n}-begin.mp4`,
      ...(n <= 2 ? { intro: `grade-${n}-intro.mp4` } : {}),
      outro: `grade-${n}-outro.mp4`,
    },
  })),
  { id: 'khoi-la', name: 'Lớp Lá (5 tuổi)', education_level_id: 'cap-mam-non', ordinal: 0, in_catalog: false, upload_files: {} },
];

const thematics = [
  { id: 'cd-thien-nhien', name: 'Khám phá thiên nhiên', is_visible: true, description: 'Cây cối, bầu trời và muôn loài quanh em.' },
  { id: 'cd-giao-thong', name: 'An toàn giao thông', is_visible: true, description: 'Đi đường an toàn mỗi ngày.' },
  { id: 'cd-am-nhac', name: 'Âm nhạc và vận động', is_visible: true, description: 'Hát, múa và vỗ tay theo nhịp.' },
  { id: 'cd-ky-nang', name: 'Kỹ năng sống', is_visible: true, description: 'Những thói quen tốt cho em.' },
  { id: 'cd-dang-soan', name: 'Chuyên đề đang soạn', is_visible: false, description: 'Chưa công bố.' },
];

// An item: `key` is unique within its lesson; the item id is "<lessonId>-<key>".
function item(key, fields) {
  return { key, ...fields };
}

const p = (text) => `<p>${text}</p>`;

const lessons = [
  {
    id: 'bh-101', title: 'Cùng đếm từ 1 đến 10', grade_id: 'khoi-1', thematic_id: null, status: 'show',
    items: [
      item('khoi-dong', {
        title: 'Khởi động: bài hát đếm số', folder_name: 'Khởi động', outline: 'Nghe và hát theo bài đếm số',
        content: [p('Các em cùng nghe bài hát và <b>đếm theo</b> nhé!'), '<p style="font-size:28px">Một, hai, ba, bốn, năm...</p>'],
        media: ['video-dem-so.mp4'], audio: ['audio-doc-tho.m4a'],
      }),
      item('quan-sat', {
        title: 'Quan sát: những quả táo', folder_name: 'Bài mới', outline: 'Đếm số quả táo trong tranh',
        content: [p('Trong tranh có mấy quả táo? Em hãy chỉ tay và đếm.')],
        media: ['apple.png', 'apple.svg'],
      }),
      item('tro-choi', {
        title: 'Trò chơi: đếm táo', folder_name: 'Luyện tập', outline: 'Bấm vào số đúng',
        content: [p('Em bấm vào con số bằng số quả táo.')],
        bundle: 'dem-tao',
      }),
    ],
  },
  {
    id: 'bh-102', title: 'Màu sắc quanh em', grade_id: 'khoi-1', thematic_id: 'cd-thien-nhien', status: 'show',
    items: [
      item('cau-vong', {
        title: 'Cầu vồng bảy sắc', folder_name: 'Bài mới', outline: 'Gọi tên các màu của cầu vồng',
        content: [p('Cầu vồng có bảy màu: đỏ, cam, vàng, lục, lam, chàm, tím.')],
        media: ['rainbow.svg', 'rainbow.png'], audio: ['audio-tieng-chim.m4a'],
      }),
      item('tro-choi', {
        title: 'Trò chơi màu sắc', folder_name: 'Luyện tập', outline: 'Chơi hai trò chơi vui',
        bundle: 'ghep-mau',
        children: [
          // No bundle of its own: shows the section's colour game.
          item('ghep-mau', { title: 'Chơi ghép màu', outline: 'Bấm vào ô đúng màu' }),
          item('dem-tao', { title: 'Chơi đếm táo', outline: 'Đếm táo đỏ', bundle: 'dem-tao' }),
        ],
      }),
    ],
  },
  {
    id: 'bh-103', title: 'Bảng chữ cái vui nhộn', grade_id: 'khoi-1', thematic_id: null, status: 'show',
    items: [
      item('bai-hat', {
        title: 'Bài hát chữ cái', folder_name: 'Khởi động', outline: 'Hát cùng các bạn',
        media: ['video-chu-cai.mp4'],
      }),
      item('nhan-biet', {
        title: 'Nhận biết A, Ă, Â', folder_name: 'Bài mới', outline: 'Ba chữ cái giống nhau mà khác nhau',
        content: [p('Chữ <b>Ă</b> có dấu á, chữ <b>Â</b> có dấu mũ.'), '<ul><li>A — con gà</li><li>Ă — ăn cơm</li><li>Â — âm nhạc</li></ul>'],
        media: ['letters.svg'], audio: ['audio-doc-tho.m4a', 'audio-vo-tay.m4a'],
      }),
    ],
  },
  {
    // Texts only: the download has no file to fetch.
    id: 'bh-104', title: 'Ôn tập cuối tuần', grade_id: 'khoi-1', thematic_id: null, status: 'show',
    items: [
      item('on-tap', {
        title: 'Cùng nhớ lại', folder_name: 'Ôn tập', outline: 'Những điều em đã học trong tuần',
        content: [p('Tuần này em đã học đếm từ 1 đến 10, các màu sắc và chữ cái A, Ă, Â.'), p('Em hãy kể cho bố mẹ nghe nhé!')],
      }),
    ],
  },
  {
    id: 'bh-201', title: 'Cây xanh lớn lên', grade_id: 'khoi-2', thematic_id: 'cd-thien-nhien', status: 'show',
    items: [
      // Folders "Bài mới" and "Luyện tập" alternate on purpose: the menu groups them.
      item('gioi-thieu', {
        title: 'Giới thiệu', ordinal: 1, folder_name: 'Bài mới', outline: 'Cây cần gì để lớn?',
        content: [p('Cây cần <b>nước</b>, <b>ánh sáng</b> và <b>đất</b> để lớn lên.')],
        media: ['video-cay-xanh.mp4'],
      }),
      item('quan-sat', {
        title: 'Quan sát cây', ordinal: 2, folder_name: 'Luyện tập', outline: 'Từ hạt mầm đến cây to',
        children: [
          item('hat-mam', { title: 'Hạt mầm', outline: 'Hạt mầm nảy mầm', media: ['video-cay-xanh.mp4'], audio: ['audio-tieng-chim.m4a'] }),
          item('cay-to', { title: 'Cây to', outline: 'Cây ra hoa kết trái', content: [p('Cây to cho ta bóng mát và quả ngọt.')], media: ['tree.svg', 'tree.png'] }),
        ],
      }),
      item('ghi-nho', {
        title: 'Ghi nhớ', ordinal: 3, folder_name: 'Bài mới', outline: 'Em chăm sóc cây thế nào?',
        content: [p('Tưới cây mỗi ngày, không bẻ cành, không hái hoa nơi công cộng.')],
        media: ['tree.png'],
      }),
    ],
  },
  {
    id: 'bh-202', title: 'Rửa tay đúng cách', grade_id: 'khoi-2', thematic_id: 'cd-ky-nang', status: 'show',
    items: [
      item('video', {
        title: 'Sáu bước rửa tay', folder_name: 'Bài mới', outline: 'Xem và làm theo',
        media: ['video-rua-tay.mp4', 'hand-wash.svg'], audio: ['audio-nhip-dieu.m4a'],
      }),
      item('ghi-nho', {
        title: 'Khi nào cần rửa tay?', folder_name: 'Ghi nhớ', outline: 'Trước khi ăn, sau khi đi vệ sinh',
        content: ['<ol><li>Trước khi ăn</li><li>Sau khi đi vệ sinh</li><li>Sau khi chơi ngoài sân</li></ol>'],
      }),
    ],
  },
  {
    id: 'bh-301', title: 'Đèn xanh, đèn đỏ', grade_id: 'khoi-3', thematic_id: 'cd-giao-thong', status: 'show',
    items: [
      item('den-tin-hieu', {
        title: 'Đèn tín hiệu giao thông', folder_name: 'Bài mới', outline: 'Ý nghĩa ba màu đèn',
        content: [p('<b style="color:#e63946">Đỏ</b>: dừng lại. <b style="color:#e9a800">Vàng</b>: đi chậm. <b style="color:#2a9d3f">Xanh</b>: được đi.')],
        media: ['video-den-giao-thong.mp4', 'traffic-light.svg'],
      }),
    ],
  },
  {
    // Hidden by the service: listed and opened like any other lesson.
    id: 'bh-302', title: 'Hát cùng VEYO', grade_id: 'khoi-3', thematic_id: 'cd-am-nhac', status: 'hide',
    items: [
      item('hat', { title: 'Cùng hát', folder_name: 'Âm nhạc', outline: 'Hát theo giai điệu', media: ['video-bai-hat.mp4', 'music-note.svg'], audio: ['audio-vo-tay.m4a'] }),
    ],
  },
  {
    id: 'bh-303', title: 'Dự án: Vườn rau lớp em', grade_id: 'khoi-3', thematic_id: 'cd-thien-nhien', status: 'show',
    items: [
      item('ke-hoach', {
        title: 'Lập kế hoạch', folder_name: 'Dự án', outline: 'Chọn rau, chia việc',
        content: [p('Cả lớp chọn một loại rau, chia nhóm tưới nước và ghi chép.'), p('Mỗi tuần chụp một tấm ảnh vườn rau.')],
        media: ['tree.svg'],
      }),
      // The service gives this item's files as bare URLs.
      item('cham-soc', { title: 'Chăm sóc vườn', folder_name: 'Dự án', outline: 'Tưới nước đều đặn', media: ['video-cay-xanh.mp4'], audio: ['audio-tieng-chim.m4a'], plainUrls: true }),
    ],
  },
  {
    id: 'bh-401', title: 'Mặt Trời và các hành tinh', grade_id: 'khoi-4', thematic_id: 'cd-thien-nhien', status: 'show',
    items: [
      item('he-mat-troi', {
        title: 'Hệ Mặt Trời', folder_name: 'Bài mới', outline: 'Tám hành tinh quay quanh Mặt Trời',
        content: [p('Trái Đất là hành tinh thứ ba tính từ Mặt Trời.')],
        media: ['video-hanh-tinh.webm', 'sun.svg'],
      }),
    ],
  },
  {
    id: 'bh-402', title: 'Đi bộ an toàn', grade_id: 'khoi-4', thematic_id: 'cd-giao-thong', status: 'show',
    items: [
      item('via-he', { title: 'Đi trên vỉa hè', folder_name: 'Bài mới', outline: 'Luôn đi bên phải', content: [p('Khi sang đường, em nắm tay người lớn và đi trên vạch kẻ.')], media: ['traffic-light.svg'] }),
      item('video', { title: 'Xem và nhớ', folder_name: 'Bài mới', outline: 'Đèn đỏ dừng, đèn xanh đi', media: ['video-den-giao-thong.mp4'], audio: ['audio-nhip-dieu.m4a'] }),
    ],
  },
  {
    id: 'bh-501', title: 'Tiết kiệm nước', grade_id: 'khoi-5', thematic_id: 'cd-ky-nang', status: 'show',
    items: [
      item('vi-sao', { title: 'Vì sao phải tiết kiệm nước?', folder_name: 'Bài mới', outline: 'Nước sạch không phải vô tận', content: [p('Chỉ một phần rất nhỏ nước trên Trái Đất là nước ngọt dùng được.')], media: ['water-drop.svg'] }),
      item('video', { title: 'Việc nhỏ em làm', folder_name: 'Bài mới', outline: 'Khóa vòi khi đánh răng', media: ['video-tiet-kiem-nuoc.mp4'] }),
      item('tro-choi', { title: 'Trò chơi ôn tập', folder_name: 'Luyện tập', outline: 'Ghép màu thư giãn', bundle: 'ghep-mau' }),
    ],
  },
  {
    id: 'bh-502', title: 'Nhịp điệu cơ thể', grade_id: 'khoi-5', thematic_id: 'cd-am-nhac', status: 'show',
    items: [
      item('vo-tay', { title: 'Vỗ tay theo nhịp', folder_name: 'Âm nhạc', outline: 'Một, hai — vỗ!', media: ['music-note.svg'], audio: ['audio-nhip-dieu.m4a'] }),
      item('bai-hat', { title: 'Bài hát tập thể', folder_name: 'Âm nhạc', outline: 'Cả lớp cùng hát', media: ['video-bai-hat.mp4'], audio: ['audio-vo-tay.m4a'] }),
    ],
  },
  {
    id: 'bh-503', title: 'Dự án: Ban nhạc tí hon', grade_id: 'khoi-5', thematic_id: 'cd-am-nhac', status: 'show',
    items: [
      item('nhac-cu', { title: 'Làm nhạc cụ từ chai nhựa', folder_name: 'Dự án', outline: 'Tái chế thành nhạc cụ', content: [p('Cho hạt đậu vào chai nhựa, đậy nắp và lắc theo nhịp.')], media: ['music-note.svg'], audio: ['audio-nhip-dieu.m4a'] }),
    ],
  },
  {
    id: 'bh-901', title: 'Bài thử nghiệm', grade_id: 'khoi-5', thematic_id: 'cd-dang-soan', status: 'hide',
    items: [item('nhap', { title: 'Bản nháp', folder_name: 'Nháp', outline: 'Chưa hoàn thiện', content: [p('Nội dung đang được soạn.')] })],
  },
];

// Short practice lessons of Lớp 1, so that one grade has a list long enough
// to scroll and search: a text and a picture each.
const practiceTitles = [
  'Hình tròn, hình vuông', 'Con vật quanh nhà', 'Đồ dùng học tập', 'Gia đình của em',
  'Các bộ phận cơ thể', 'Ngày và đêm', 'Bốn mùa trong năm', 'Trái cây em thích',
  'Phép cộng trong phạm vi 5', 'Phép trừ trong phạm vi 5', 'So sánh nhiều hơn, ít hơn', 'Chữ cái B, C, D',
  'Chữ cái Đ, E, Ê', 'Tập tô nét cơ bản', 'Âm thanh quanh em', 'Giữ vệ sinh lớp học',
  'Chào hỏi lễ phép', 'Bạn bè cùng lớp', 'Cây và hoa trong vườn', 'Con đường đến trường',
  'Thời tiết hôm nay', 'Nước uống sạch', 'Tô màu bức tranh', 'Hát về quê hương',
  'Đếm đến 20', 'Xếp hình vui', 'Bữa ăn của em', 'Ôn tập học kì một',
];
const practicePictures = ['apple.svg', 'sun.svg', 'tree.svg', 'rainbow.svg', 'letters.svg', 'water-drop.svg', 'music-note.svg'];
lessons.push(
  ...practiceTitles.map((title, i) => ({
    id: `bh-${111 + i}`, title, grade_id: 'khoi-1', thematic_id: null, status: 'show',
    items: [
      item('bai', {
        title, folder_name: 'Luyện tập', outline: 'Quan sát tranh và trả lời',
        content: [p(`Bài luyện tập: <b>${title}</b>.`), p('Em quan sát tranh và kể cho bạn bên cạnh nghe.')],
        media: [practicePictures[i % practicePictures.length]],
      }),
    ],
  })),
);

const provinces = [
  { id: 'tp-ha-noi', name: 'Thành phố Hà Nội' },
  { id: 'tp-ho-chi-minh', name: 'Thành phố Hồ Chí Minh' },
  { id: 'tp-da-nang', name: 'Thành phố Đà Nẵng' },
  { id: 'tp-can-tho', name: 'Thành phố Cần Thơ' },
];

const wards = [
  { id: 'p-ba-dinh', name: 'Phường Ba Đình', province_id: 'tp-ha-noi' },
  { id: 'p-hoan-kiem', name: 'Phường Hoàn Kiếm', province_id: 'tp-ha-noi' },
  { id: 'x-soc-son', name: 'Xã Sóc Sơn', province_id: 'tp-ha-noi' },
  { id: 'p-sai-gon', name: 'Phường Sài Gòn', province_id: 'tp-ho-chi-minh' },
  { id: 'p-ben-thanh', name: 'Phường Bến Thành', province_id: 'tp-ho-chi-minh' },
  { id: 'p-hai-chau', name: 'Phường Hải Châu', province_id: 'tp-da-nang' },
  { id: 'p-son-tra', name: 'Phường Sơn Trà', province_id: 'tp-da-nang' },
  { id: 'p-ninh-kieu', name: 'Phường Ninh Kiều', province_id: 'tp-can-tho' },
];

// Every ward gets two open primary schools, one closed one and a preschool.
const schoolNames = ['Hoa Sen', 'Bình Minh', 'Sao Mai', 'Ánh Dương', 'Họa Mi', 'Măng Non', 'Hướng Dương', 'Tuổi Thơ'];
const schools = wards.flatMap((w, i) => [
  { id: `${w.id}-th-1`, name: `Trường Tiểu học ${schoolNames[i % 8]}`, active: true, education_level_id: 'cap-tieu-hoc' },
  { id: `${w.id}-th-2`, name: `Trường Tiểu học ${schoolNames[(i + 1) % 8]} ${i + 1}`, active: true, education_level_id: 'cap-tieu-hoc' },
  { id: `${w.id}-th-cu`, name: `Trường Tiểu học ${schoolNames[(i + 2) % 8]} (đã sáp nhập)`, active: false, education_level_id: 'cap-tieu-hoc' },
  { id: `${w.id}-mn-1`, name: `Trường Mầm non ${schoolNames[(i + 3) % 8]}`, active: true, education_level_id: 'cap-mam-non' },
].map((s) => ({ ...s, province_id: w.province_id, ward_id: w.id })));

const demoPassword = 'veyo1234';
const users = [
  {
    id: 'u-giaovien', full_name: 'Nguyễn Thị Minh Anh', email: 'giaovien@veyo.test', phone: '0912345678', roles: 'teacher',
    password: demoPassword, status: 'active', grade_id: 'khoi-1', thematic_ids: ['cd-thien-nhien', 'cd-ky-nang'],
    province_id: 'tp-ha-noi', ward_id: 'p-ba-dinh', school_id: 'p-ba-dinh-th-1', level_id: 'cap-tieu-hoc',
    class_name: '1A', class_size: 32, created_at: '2026-08-20T02:15:00.000Z', completed: ['bh-104'], download_count: 3,
  },
  {
    id: 'u-quantri', full_name: 'Trần Văn Bình', email: 'quantri@veyo.test', phone: '0987654321', roles: 'admin',
    password: demoPassword, status: 'active', grade_id: 'khoi-3', thematic_ids: [],
    province_id: 'tp-da-nang', ward_id: 'p-hai-chau', school_id: 'p-hai-chau-th-1', level_id: 'cap-tieu-hoc',
    class_name: '3B', class_size: 28, created_at: '2026-09-01T01:00:00.000Z', completed: [], download_count: 0,
  },
  {
    id: 'u-lop5', full_name: 'Lê Hoàng Nam', email: 'lop5@veyo.test', phone: '0356789123', roles: 'teacher',
    password: demoPassword, status: 'active', grade_id: 'khoi-5', thematic_ids: ['cd-am-nhac'],
    province_id: 'tp-ho-chi-minh', ward_id: 'p-sai-gon', school_id: 'p-sai-gon-th-2', level_id: 'cap-tieu-hoc',
    class_name: '5C', class_size: 35, created_at: '2026-10-05T03:30:00.000Z', completed: ['bh-501'], download_count: 1,
  },
  {
    id: 'u-bikhoa', full_name: 'Phạm Thu Hà', email: 'bikhoa@veyo.test', phone: '0701234567', roles: 'teacher',
    password: demoPassword, status: 'locked', grade_id: 'khoi-2', thematic_ids: [],
    province_id: 'tp-can-tho', ward_id: 'p-ninh-kieu', school_id: 'p-ninh-kieu-th-1', level_id: 'cap-tieu-hoc',
    class_name: '2A', class_size: 30, created_at: '2026-09-15T00:00:00.000Z', completed: [], download_count: 0,
  },
];

// {file} and {base} in texts are replaced by absolute URLs when served.
const notifications = [
  {
    id: 'tb-bai-moi', is_repeat: false, created_at: '2026-12-10T01:00:00.000Z',
    content: '<p><b>Bài học mới!</b></p><p>Bài "Mặt Trời và các hành tinh" đã có cho Lớp 4.</p>',
  },
  {
    id: 'tb-chao-mung', is_repeat: true, created_at: '2026-09-01T00:00:00.000Z',
    content: '<p><img src="{file:bell.svg}" alt="" width="96"></p><p>Chào mừng thầy cô đến với <b>VEYO</b>!</p><p>Chúc thầy cô và các em một năm học vui vẻ.</p>',
  },
  {
    id: 'tb-tai-truoc', is_repeat: true, created_at: '2026-11-20T00:00:00.000Z',
    content: '<p>Thầy cô nhớ <b>tải bài học về máy</b> trước giờ lên lớp để dùng cả khi không có mạng.</p>',
  },
];

const guides = [
  {
    id: 'hd-dang-nhap', title: 'Đăng nhập', created_at: '2026-08-01T00:00:00.000Z', updated_at: '2026-11-02T08:00:00.000Z',
    content: '<h3>Đăng nhập vào VEYO</h3><p>Nhập email hoặc số điện thoại và mật khẩu của lớp, rồi bấm <b>Đăng nhập</b>.</p><p class="ql-align-center"><img src="{file:guide-login.png}" alt="Màn hình đăng nhập"></p><p class="ql-size-small">Chọn "Ghi nhớ đăng nhập" để lần sau không phải nhập lại.</p>',
    metadata: { section: 'bat-dau' },
  },
  {
    id: 'hd-tai-bai', title: 'Tải bài học về máy', created_at: '2026-08-01T00:00:00.000Z', updated_at: '2026-11-05T08:00:00.000Z',
    content: { html: '<h3>Tải bài học</h3><p>Chọn khối lớp, bấm vào bài học rồi bấm <b>Tải xuống</b>.</p><p class="ql-align-center"><img src="{file:guide-download.png}" srcset="{file:guide-download.png} 800w, {file:guide-download.svg} 1600w" alt="Tải bài học"></p><p class="ql-indent-1">Bài đã tải mở được cả khi không có mạng.</p>' },
    metadata: { images: ['{file:guide-download.png}'] },
  },
  {
    id: 'hd-hoc-bai', title: 'Học bài trên lớp', created_at: '2026-08-01T00:00:00.000Z', updated_at: '2026-11-06T08:00:00.000Z',
    content: [
      'Bấm "Bắt đầu" để mở bài học. Dùng hai nút hai bên thanh dưới để chuyển nội dung.',
      { type: 'image', url: '{file:guide-viewer.png}' },
      { type: 'html', html: '<p>Bấm nút <b>menu</b> để xem danh sách các phần của bài.</p>' },
      { type: 'video', video_url: '{file:video-dem-so.mp4}' },
    ],
    metadata: null,
  },
  {
    // No usable time: its pictures are never cached by the page.
    id: 'hd-lien-he', title: 'Cần giúp đỡ?', created_at: 'chưa rõ',
    content: '<p>Thầy cô có thể gọi tổng đài <a href="tel:19006868">1900 6868</a> hoặc gửi thư tới <a href="mailto:hotro@orvane.vn" target="_blank">hotro@orvane.vn</a>.</p><p><img src="{file:phone.svg}" alt="" width="38"></p>',
    metadata: {},
  },
];

const contactInfo =
  '<p><img src="{file:phone.svg}" alt=""> Tổng đài hỗ trợ: <a href="tel:19006868">1900 6868</a></p>' +
  '<p><img src="{file:mail.svg}" alt=""> Email: <a href="mailto:hotro@orvane.vn" target="_blank">hotro@orvane.vn</a></p>' +
  '<p><img src="{file:web.svg}" alt=""> Trang web: <a href="https://orvane.vn" target="_blank">orvane.vn</a></p>' +
  '<p>Giờ làm việc: 7:30 – 17:00, thứ Hai đến thứ Bảy.</p>';

const settings = {
  background_image: 'background.png',
  background_music: 'nhac-nen.m4a',
  sound_effect: 'click.wav',
  teacher_permission: true,
};

const version = { id: 'ver-0-1-0', name: 'Phiên bản 0.1.0', version: '0.1.0', released_at: '2026-12-01T00:00:00.000Z' };

const bundleDirs = ['dem-tao', 'ghep-mau', 'tham-do'];
// Entry page of each bundle; every other file is reached by relative links.
const bundleEntries = { 'dem-tao': 'index.html', 'ghep-mau': 'index.html', 'tham-do': 'index.html' };

// Only in test mode, and in no list: a lesson whose page tries to reach the
// program that shows it.
const testLessons = [
  {
    id: 'bh-990', title: 'Gói bài thăm dò', grade_id: 'khoi-la', thematic_id: null, status: 'hide', unlisted: true,
    items: [item('tham-do', { title: 'Thăm dò', folder_name: 'Kiểm tra', outline: 'Trang thăm dò', bundle: 'tham-do' })],
  },
];

module.exports = {
  levels, grades, thematics, lessons, provinces, wards, schools, users, notifications, guides,
  contactInfo, settings, version, bundleDirs, bundleEntries, demoPassword, testLessons,
};
