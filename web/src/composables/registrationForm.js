import { reactive, watch } from 'vue'
import { api } from '@/services/api/endpoints'
import { buildOptions } from '@/services/registration'

export function emptyRegistrationForm() {
  return {
    tinhId: null,
    xaPhuongId: null,
    capHocId: null,
    khoiId: null,
    truongId: null,
    tenLop: '',
    tenGiaoVien: '',
    email: '',
    matKhau: '',
    nhapLaiMatKhau: '',
    dienThoai: '',
    siSo: '',
  }
}

// The registration form's state and its cascading lists: province -> ward ->
// school, level -> grade (-> school). The start-up load and the grade reload
// carry a generation and drop their results once a later choice of province
// or level has begun; while the start-up load runs, choices start no reload.
export function useRegistrationForm() {
  const form = reactive(emptyRegistrationForm())
  const options = reactive({ tinh: [], xa: [], capHoc: [], khoi: [], truong: [] })
  let generation = 0
  let loadingDepth = 0

  const idOf = (value) =>
    value === null || value === undefined || value === '' ? null : String(value)

  async function loadWards(provinceId) {
    options.xa = buildOptions(await api.getWards(provinceId))
  }

  async function reloadSchools() {
    options.truong = []
    const { tinhId, xaPhuongId, capHocId } = form
    if (!tinhId || !xaPhuongId || !capHocId) return
    options.truong = buildOptions(await api.getSchools(tinhId, xaPhuongId, capHocId), {
      activeOnly: true,
    })
  }

  async function start() {
    const mine = ++generation
    loadingDepth += 1
    try {
      const [provinces, levels] = await Promise.all([api.getProvinces(), api.getEducationLevels()])
      options.tinh = buildOptions(provinces)
      options.capHoc = buildOptions(levels)
      if (mine !== generation) return
      form.tinhId = options.tinh[0]?.id ?? null
      form.capHocId = options.capHoc[0]?.id ?? null
      if (!form.tinhId || !form.capHocId) return
      const [, grades] = await Promise.all([loadWards(form.tinhId), api.getGrades(form.capHocId)])
      if (mine !== generation) return
      options.khoi = buildOptions(grades)
      form.khoiId = options.khoi[0]?.id ?? null
      form.truongId = null
    } finally {
      loadingDepth -= 1
    }
  }

  // A choice in one of the lists. While the start-up load runs it starts
  // nothing; a number from a select becomes its text, a change that reacts once.
  function onChoice(field, react) {
    watch(
      () => form[field],
      (value) => {
        if (loadingDepth !== 0) return
        const id = idOf(value)
        if (id !== value) return void (form[field] = id)
        return react(id)
      },
      { flush: 'sync' },
    )
  }

  onChoice('tinhId', (provinceId) => {
    if (provinceId) generation += 1
    form.xaPhuongId = null
    form.truongId = null
    options.xa = []
    options.truong = []
    if (provinceId) loadWards(provinceId)
  })

  onChoice('xaPhuongId', () => {
    form.truongId = null
    reloadSchools()
  })

  onChoice('capHocId', async (levelId) => {
    form.khoiId = null
    form.truongId = null
    options.khoi = []
    options.truong = []
    if (!levelId) return
    const mine = ++generation
    const grades = await api.getGrades(levelId)
    if (mine !== generation) return
    options.khoi = buildOptions(grades)
    form.khoiId = options.khoi[0]?.id ?? null
    reloadSchools()
  })

  return { form, options, start, reloadSchools }
}
