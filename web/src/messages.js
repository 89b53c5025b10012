// Every text that users see, in one place.

export const OFFLINE_MESSAGE = 'Không có kết nối mạng, bạn hiện đang ở chế độ Offline.'
export const OFFLINE_TITLE = 'Chế độ Offline'
export const OFFLINE_DOWNLOAD_MESSAGE = 'Không có kết nối mạng, không thể tải được bài học này về!'
export const OFFLINE_NOT_DOWNLOADED_MESSAGE =
  'Bạn đang ở chế độ offline và chưa tải về bài học nên không thể xem!'

export const GENERIC_FALLBACK = 'Đã xảy ra lỗi. Vui lòng thử lại.'

export const NATIVE_MESSAGES = Object.freeze({
  internal_error: 'Đã xảy ra lỗi hệ thống. Vui lòng thử lại sau.',
  manifest_failed: 'Không lấy được dữ liệu bài học từ máy chủ.',
  manifest_process_failed: 'Không xử lý được dữ liệu bài học. Vui lòng thử tải lại.',
  manifest_verify_failed: 'Dữ liệu bài học không hợp lệ hoặc đã hết hạn.',
  manifest_save_failed: 'Không lưu được bài học vào thiết bị. Vui lòng thử lại.',
  asset_download_failed: 'Không tải được nội dung bài học. Vui lòng kiểm tra mạng và thử lại.',
  unauthorized: 'Phiên đăng nhập đã hết hạn. Vui lòng đăng nhập lại.',
  not_desktop: 'Tải bài học offline chỉ khả dụng trên ứng dụng desktop.',
  download_failed: 'Không tải được bài học. Vui lòng thử lại.',
  offline_asset_read_failed: 'Không đọc được nội dung đã lưu. Hãy tải lại bài học khi có mạng.',
  offline_video_stream_failed: 'Không phát được video offline. Hãy thử tải lại bài học.',
  clear_offline_failed: 'Không xóa được dữ liệu đã tải. Vui lòng thử lại.',
})

export const NATIVE_PATTERN_MESSAGES = Object.freeze({
  notDownloaded: 'Bài học chưa được tải xuống. Hãy tải bài học trước khi xem offline.',
  offline: OFFLINE_MESSAGE,
  expired: 'Phiên đăng nhập đã hết hạn. Vui lòng đăng nhập lại.',
  forbidden: 'Bạn không có quyền truy cập nội dung này.',
  notFound: 'Không tìm thấy bài học yêu cầu.',
  server: 'Máy chủ đang gặp sự cố. Vui lòng thử lại sau.',
})

// Callers' own fallbacks for describeNativeError.
export const NATIVE_FALLBACKS = Object.freeze({
  lessonClient: 'Không thực hiện được thao tác. Vui lòng thử lại.',
  lessonDownload: 'Không tải được bài học. Vui lòng thử lại.',
  clearData: 'Không xóa được dữ liệu. Vui lòng thử lại.',
})

export const LOGIN_MESSAGES = Object.freeze({
  identifierRequired: 'Email hoặc số điện thoại không được để trống',
  emailRequired: 'Email không được để trống',
  passwordRequired: 'Mật khẩu không được để trống',
  emailInvalidFormat: 'Email không đúng định dạng',
  userNotFound: 'Người dùng không tồn tại',
  invalidCredentials: 'Email, số điện thoại hoặc mật khẩu không đúng',
})

export const PHONE_MESSAGE = 'Định dạng số điện thoại không chính xác'

export const API_MESSAGES = Object.freeze({
  sessionInvalid: 'Phiên đăng nhập không hợp lệ. Vui lòng đăng nhập lại.',
  sessionExpired: 'Phiên đăng nhập đã hết hạn. Vui lòng đăng nhập lại.',
  accountLocked: 'Tài khoản đã bị khóa',
  accountDisabled: 'Tài khoản đã bị vô hiệu hóa. Vui lòng liên hệ quản trị viên.',
  accountInactive: 'Tài khoản chưa được kích hoạt. Vui lòng liên hệ quản trị viên.',
  emailNotVerified:
    'Email chưa được xác minh. Vui lòng kiểm tra hộp thư hoặc liên hệ quản trị viên.',
  passwordMismatch: 'Mật khẩu không khớp. Vui lòng kiểm tra lại.',
  emailAlreadyExists: 'Email này đã được đăng ký. Vui lòng dùng email khác hoặc đăng nhập.',
  userAlreadyExists: 'Email đã tồn tại',
  phoneAlreadyExists: 'Số điện thoại đã tồn tại',
  invalidRequest: 'Yêu cầu không hợp lệ. Vui lòng kiểm tra lại thông tin đã nhập.',
  validation: 'Dữ liệu không hợp lệ. Vui lòng kiểm tra lại thông tin đã nhập.',
  forbidden: 'Bạn không có quyền thực hiện thao tác này.',
  notFound: 'Không tìm thấy dữ liệu yêu cầu.',
  conflict: 'Dữ liệu đã tồn tại hoặc xung đột. Vui lòng kiểm tra lại.',
  tooManyRequests: 'Quá nhiều yêu cầu. Vui lòng thử lại sau.',
  server: 'Máy chủ đang gặp sự cố. Vui lòng thử lại sau.',
})

export const FIELD_LABELS = Object.freeze({
  email: 'Email',
  phone: 'Số điện thoại',
  password: 'Mật khẩu',
  fallback: 'Trường này',
})

export const DETAIL_TEMPLATES = Object.freeze({
  required: (label) => `Vui lòng nhập ${label}.`,
  minLength: (label, param) =>
    param
      ? `${label} phải có ít nhất ${param} ký tự.`
      : `${label} quá ngắn. Vui lòng kiểm tra lại.`,
  maxLength: (label, param) =>
    param
      ? `${label} không được vượt quá ${param} ký tự.`
      : `${label} quá dài. Vui lòng kiểm tra lại.`,
  invalid: (label) => `${label} không hợp lệ. Vui lòng kiểm tra lại.`,
  invalidFormat: (label) => `${label} không đúng định dạng. Vui lòng kiểm tra lại.`,
})

export const UI_TEXT = Object.freeze({
  alertTitle: 'Thông báo',
  alertConfirm: 'Xác nhận',
  openApp: 'Mở ứng dụng',
  windowControls: 'Điều khiển cửa sổ ứng dụng',
  minimize: 'Thu nhỏ xuống thanh công cụ',
  closeApp: 'Đóng ứng dụng',
  back: 'Quay lại',
  close: 'Close',
  confirmYes: 'Có',
  confirmNo: 'Không',
  exitConfirm: 'Bạn chắc chắn muốn thoát ứng dụng?',
  deleteDataConfirm: 'Bạn có muốn xóa toàn bộ bài học đã tải về không?',
  logoutConfirm: 'Bạn chắc chắn muốn đăng xuất khỏi ứng dụng?',
  changeInfoConfirm: 'Bạn chắc chắn muốn thay đổi thông tin?',
})

// Home panels: settings, profile, contact, notifications and guides.
export const PANEL_TEXT = Object.freeze({
  close: 'Đóng',
  empty: '—',
  loading: 'Đang tải...',
  settingsRegion: 'Cài đặt',
  settingsTitle: 'CÀI ĐẶT',
  changeInfoTitle: 'ĐỔI THÔNG TIN TÀI KHOẢN',
  sound: 'Âm thanh',
  clickSound: 'Tiếng động',
  clickSoundOff: 'Tắt tiếng động',
  clickSoundOn: 'Bật tiếng động',
  music: 'Nhạc nền',
  picture: 'Hình ảnh',
  displayRatio: 'Tỉ lệ màn hình',
  clearData: 'Xóa dữ liệu',
  changeInfo: 'Đổi thông tin',
  logout: 'Đăng xuất',
  deleteAccount: 'Xóa tài khoản',
  cleared: 'Đã xóa toàn bộ bài học đã tải về. Bạn có thể tải lại bất cứ lúc nào.',
  clearedTitle: 'Xóa dữ liệu thành công',
  clearFailedTitle: 'Xóa dữ liệu thất bại',
  gradeLabel: 'Khối lớp',
  classSizeLabel: 'Sĩ số',
  classNameLabel: 'Tên lớp',
  chooseGrade: 'Chọn khối lớp',
  save: 'Lưu',
  saving: 'Đang lưu...',
  cancel: 'Huỷ',
  saveFailed: 'Lưu thất bại. Vui lòng thử lại.',
  connectionFailed: 'Lỗi kết nối. Vui lòng thử lại.',
  profileRegion: 'Hồ sơ cá nhân',
  profileTitle: 'PROFILE',
  profileFields: Object.freeze({
    full_name: 'Họ, tên giáo viên',
    email: 'Email',
    phone: 'Số điện thoại',
    province: 'Tỉnh/Thành phố',
    ward: 'Phường/Xã',
    school_name: 'Tên trường',
    class_name: 'Lớp',
    class_size: 'Sĩ số lớp',
    download_count: 'Lượt tải',
    created_at: 'Ngày đăng ký',
    completed_count: 'Số bài đã hoàn thành',
  }),
  contactRegion: 'Thông tin liên hệ',
  contactTitle: 'LIÊN HỆ',
  notificationsTitle: 'THÔNG BÁO',
  deleteAccountTitle: 'XÓA TÀI KHOẢN',
  guideTitle: 'HƯỚNG DẪN SỬ DỤNG',
  contactLoading: 'Đang tải thông tin liên hệ...',
  contactEmptyOffline: 'Chưa có thông tin liên hệ đã lưu trên thiết bị.',
  contactEmpty: 'Chưa có thông tin liên hệ.',
  notificationsLoading: 'Đang tải thông báo...',
  notificationEmpty: 'Không có nội dung thông báo.',
  deleteAccountNotice: (phone, email) =>
    `Để xóa tài khoản, thầy cô vui lòng gọi tổng đài ${phone} hoặc gửi email tới ${email}.`,
  guideRegion: 'Hướng dẫn sử dụng',
  guideLoading: 'Đang tải hướng dẫn...',
  guideLoadFailed: 'Không tải được hướng dẫn sử dụng.',
  guideEmpty: 'Chưa có hướng dẫn sử dụng.',
  guideNoContent: 'Không có nội dung hướng dẫn.',
  guidePrev: 'Trước',
  guideNext: 'Tiếp',
})

// The registration screen.
export const REGISTER_TEXT = Object.freeze({
  fields: Object.freeze({
    tinhId: Object.freeze({ label: 'Tỉnh, thành phố', placeholder: 'Chọn tỉnh' }),
    xaPhuongId: Object.freeze({ label: 'Xã, phường', placeholder: 'Chọn xã, phường' }),
    capHocId: Object.freeze({ label: 'Cấp học', placeholder: 'Chọn cấp' }),
    khoiId: Object.freeze({ label: 'Khối lớp', placeholder: 'Chọn khối' }),
    truongId: Object.freeze({ label: 'Tên trường', placeholder: 'Chọn trường' }),
    tenLop: Object.freeze({ label: 'Tên lớp', placeholder: 'Nhập tên lớp...' }),
    tenGiaoVien: Object.freeze({ label: 'Họ, tên giáo viên', placeholder: 'Nhập...' }),
    email: Object.freeze({ label: 'Email', placeholder: 'Nhập...' }),
    dienThoai: Object.freeze({ label: 'Số điện thoại', placeholder: 'Nhập...' }),
    matKhau: Object.freeze({ label: 'Mật khẩu', placeholder: 'Nhập...' }),
    nhapLaiMatKhau: Object.freeze({ label: 'Nhập lại mật khẩu', placeholder: 'Nhập...' }),
    siSo: Object.freeze({ label: 'Sĩ số lớp', placeholder: 'Nhập...' }),
  }),
  missing: (label) => `${label} không được để trống`,
  emailInvalid: 'Email không đúng định dạng.',
  passwordShort: 'Mật khẩu phải chứa tối thiểu 6 ký tự.',
  passwordMismatch: 'Mật khẩu không trùng khớp.',
  classSizeInvalid: 'Sĩ số lớp phải là số nguyên dương.',
  selectPlaceholder: 'Vui lòng chọn',
  noData: 'Không có dữ liệu',
  send: 'Gửi đăng ký',
  back: 'Quay lại',
  register: 'Đăng ký',
  missingPayload: 'Thiếu thông tin đăng ký. Vui lòng quay lại và thử lại.',
  success: 'Đăng ký thành công. Vui lòng đăng nhập.',
  roleTeacher: 'Giáo viên',
  logoAlt: 'Logo Veyo',
  previewLabels: Object.freeze({
    fullName: 'Họ tên',
    email: 'Email',
    phone: 'Số điện thoại',
    className: 'Tên lớp',
    gradeLabel: 'Khối lớp',
    classSize: 'Sĩ số',
    roleLabel: 'Vai trò',
    schoolName: 'Trường',
    addressLine: 'Địa chỉ',
  }),
})

export const DISPLAY_RATIO_DEFAULT = 'Mặc định'

export const SESSION_MESSAGES = Object.freeze({
  notSignedIn: 'Chưa đăng nhập.',
  missingAccessToken: 'Thiếu access token từ máy chủ.',
})

export const LOGIN_SCREEN = Object.freeze({
  logoAlt: 'Logo Veyo',
  identifierLabel: 'Email hoặc số điện thoại',
  identifierPlaceholder: 'Email hoặc số điện thoại',
  passwordLabel: 'Mật khẩu',
  passwordPlaceholder: 'Mật khẩu',
  showPassword: 'Hiện mật khẩu',
  hidePassword: 'Ẩn mật khẩu',
  register: 'Đăng ký',
  login: 'Đăng nhập',
  rememberMe: 'Ghi nhớ đăng nhập',
})

// Pending completions and reviews.
export const REVIEW_FLUSH_TOAST = (count) => `Đã gửi thành công ${count} đánh giá tích lũy offline.`

// Lesson review screen.
export const REVIEW_TEXT = Object.freeze({
  centreName: 'Trung tâm bồi dưỡng kỹ năng Orvane',
  infoSection: 'Thông tin đăng ký',
  department: 'Sở GD và ĐT',
  ward: 'Phường/Xã',
  teacher: 'Giáo viên',
  grade: 'Khối học',
  className: 'Lớp',
  classSize: 'Sĩ số',
  completed: 'Đã hoàn thành',
  starGroup: 'Đánh giá sao',
  star: (n) => `Chọn ${n} sao`,
  feedbackPlaceholder: 'Nhập ...',
  feedbackLabel: 'Nội dung đánh giá',
  send: 'Đồng ý',
  close: 'Đóng',
  needStars: 'Hãy nhập số sao đánh giá',
  needFeedback: 'Hãy nhập phản hồi đánh giá',
})

// Lesson viewer. The English labels are the controls' accessible names.
export const VIEWER_TEXT = Object.freeze({
  loading: 'Đang tải nội dung...',
  failed: 'Không tải được nội dung',
  failedHint: 'Vui lòng thử chuyển slide hoặc mở lại bài học.',
  framesBlocked: 'Không hiển thị được bài học',
  framesBlockedHint:
    'Ứng dụng chưa chuẩn bị được chế độ bảo vệ cho nội dung bài học. Vui lòng kiểm tra dung lượng ổ đĩa, rồi đóng và mở lại ứng dụng.',
  prev: 'prev',
  next: 'next',
  showLeft: 'Show left panel',
  showRight: 'Show right panel',
  toggleBar: 'Toggle bar',
  textSize: 'Text size',
  smallerText: 'Smaller text',
  largerText: 'Larger text',
  closePanel: 'Close panel',
  home: 'home',
  settings: 'settings',
})

// The viewer's small settings dialog.
export const MINI_SETTINGS_TEXT = Object.freeze({
  title: 'Cài đặt',
  close: 'Đóng',
  sound: 'Âm thanh',
  effects: 'Tiếng động',
  effectsOff: 'Tắt tiếng động',
  effectsOn: 'Bật tiếng động',
  music: 'Nhạc nền',
  picture: 'Hình ảnh',
  ratio: 'Tỉ lệ màn hình',
})

// The offline lesson client's own failures.
export const LESSON_CLIENT_MESSAGES = Object.freeze({
  notDesktop: NATIVE_MESSAGES.not_desktop,
  signInFirst: 'Bạn cần đăng nhập để tải bài học.',
  sessionExpired: 'Phiên đăng nhập đã hết hạn.',
  manifestFallback: 'Đã có lỗi xảy ra, vui lòng thử lại sau!',
  manifestRefused: 'Máy chủ từ chối cấp manifest bài học.',
  cancelled: 'Đã hủy tải bài học.',
  diskFull:
    'Ổ đĩa không còn đủ chỗ trống để lưu bài học. Hãy giải phóng bớt dung lượng rồi thử lại.',
})

// The home screen: catalogue, lesson popup and download progress.
export const HOME_TEXT = Object.freeze({
  lessonsMode: 'Bài học',
  projectsMode: 'Dự án',
  contact: 'Liên hệ',
  settings: 'Cài đặt',
  profile: 'Hồ sơ',
  guide: 'Hướng dẫn sử dụng',
  panelDefaultTitle: 'CÀI ĐẶT',
  close: 'Đóng',
  gradePlaceholder: 'Chọn khối',
  themePlaceholder: 'Chọn chuyên đề',
  searchPlaceholder: 'Tìm kiếm...',
  searchButton: 'Tìm kiếm',
  railLabel: (percent) => `Tiến độ hoàn thành ${percent}%`,
  loading: 'Đang tải dữ liệu',
  empty: 'Không có dữ liệu',
  badge: (n) => `BÀI ${n}`,
  untitledLesson: (n) => `Bài học ${n}`,
  completed: 'Hoàn thành',
  downloaded: 'Đã tải về máy',
  notDownloaded: 'Chưa tải về máy',
  visibility: 'Ẩn / Hiển thị',
  lessonHidden: 'Bài học đang ẩn',
  lessonShown: 'Bài học đang hiển thị',
  popupTitle: 'CHỦ ĐỀ',
  popupSubtitle: 'CHUYÊN GIA PHẢN ỨNG HÓA HỌC',
  start: 'Bắt đầu',
  download: 'Tải xuống',
  downloadFailedTitle: 'Không tải được bài học',
  progressLabel: (percent) => `Đang tải ${percent}`,
  progressLoading: 'Loading',
})
