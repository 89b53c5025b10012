import { REGISTER_TEXT as T } from '@/messages'
import { api } from '@/services/api/endpoints'
import { describeApiError } from '@/services/api/apiErrors'
import { checkPhone, isValidEmail } from '@/services/validators'

function idText(value) {
  if (typeof value === 'string') return value.trim()
  if (typeof value === 'number' && Number.isFinite(value)) return String(value)
  return ''
}

// Options {id, name} of a list reply; anything but 200 gives none.
export function buildOptions(result, { activeOnly = false } = {}) {
  if (result?.status !== 200) return []
  const list = Array.isArray(result.data?.data) ? result.data.data : []
  const options = []
  for (const entry of list) {
    if (entry === null || typeof entry !== 'object') continue
    if (activeOnly && entry.active !== true) continue
    const id = idText(entry.id)
    if (!id) continue
    const name = typeof entry.name === 'string' && entry.name.trim() ? entry.name.trim() : id
    options.push({ id, name })
  }
  return options
}

function nameIn(options, id) {
  return options.find((o) => o.id === String(id ?? ''))?.name ?? ''
}

const missing = (key) => T.missing(T.fields[key].label)

// The first failure as {message}, or the preview and the request body.
export function checkRegistration(form, options) {
  for (const key of ['tinhId', 'xaPhuongId', 'capHocId', 'khoiId', 'truongId']) {
    if (!form[key]) return { message: missing(key) }
  }
  const className = String(form.tenLop ?? '').trim()
  if (!className) return { message: missing('tenLop') }
  const fullName = String(form.tenGiaoVien ?? '').trim()
  if (!fullName) return { message: missing('tenGiaoVien') }
  const email = String(form.email ?? '').trim()
  if (!email) return { message: missing('email') }
  if (!isValidEmail(email)) return { message: T.emailInvalid }
  const password = String(form.matKhau ?? '')
  if (!password) return { message: missing('matKhau') }
  if (password.length < 6) return { message: T.passwordShort }
  const again = String(form.nhapLaiMatKhau ?? '')
  if (!again) return { message: missing('nhapLaiMatKhau') }
  if (again !== password) return { message: T.passwordMismatch }
  if (!String(form.dienThoai ?? '').trim()) return { message: missing('dienThoai') }
  const phone = checkPhone(form.dienThoai)
  if (!phone.ok) return { message: phone.message }
  const sizeText = String(form.siSo ?? '').trim()
  if (!sizeText) return { message: missing('siSo') }
  const classSize = /^\d+$/.test(sizeText) ? Number.parseInt(sizeText, 10) : NaN
  if (!(classSize > 0)) return { message: T.classSizeInvalid }

  const provinceName = nameIn(options.tinh, form.tinhId)
  const wardName = nameIn(options.xa, form.xaPhuongId)
  const preview = {
    fullName,
    email,
    phone: phone.phone,
    className,
    gradeLabel: nameIn(options.khoi, form.khoiId),
    classSize: String(classSize),
    roleLabel: T.roleTeacher,
    schoolName: nameIn(options.truong, form.truongId),
    addressLine: provinceName ? `${wardName} - ${provinceName}` : wardName,
  }
  const payload = {
    class_name: className,
    class_size: classSize,
    district_id: form.xaPhuongId,
    email,
    full_name: fullName,
    grade_id: form.khoiId,
    level_id: form.capHocId,
    password,
    phone: phone.phone,
    province_id: form.tinhId,
    school_id: form.truongId,
    ward_id: form.xaPhuongId,
  }
  return { preview, payload }
}

// Sends one registration. {ok: false, message} when the service refused it;
// {ok: true, signedIn} once it answered 201. A 201 is a registration that
// happened: if the tokens it brought cannot be put to use, or the profile
// cannot be loaded, that is no failure of the registration.
export async function registerAccount(payload, userStore) {
  const result = await api.register(payload)
  if (result.status !== 201) {
    return {
      ok: false,
      message: describeApiError(result.data, result.status, { context: 'register' }),
    }
  }
  const tokens = result.data?.data?.tokens
  if (tokens && typeof tokens === 'object' && tokens.access_token) {
    try {
      const outcome = await userStore.authorizeWithTokens(tokens, true)
      if (!outcome?.ok)
        console.warn('[register] signed in, but the profile did not load', outcome?.message)
    } catch (error) {
      console.warn('[register] the new session could not be applied', error)
    }
  }
  return { ok: true, signedIn: Boolean(userStore.isAuthenticated) }
}
