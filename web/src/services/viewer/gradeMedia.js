// The grade's opening and closing videos ({begin, intro, outro}) for a lesson:
// from the service's record of the lesson and the grade list, else from the
// catalogue cache. Nothing is retried; any failure means no videos.
import { getLesson, listGrades, responseList } from '@/services/catalog'
import { isOffline } from '@/services/api/http'
import { serviceUrlAllowed } from '@/services/html/serviceUrls'
import { offlineCatalog } from '@/services/storage/offlineCatalog'

const isObject = (value) => value !== null && typeof value === 'object' && !Array.isArray(value)
// A video the page may not load counts as absent.
const uploadFilesOf = (grade) =>
  isObject(grade?.upload_files)
    ? Object.fromEntries(
        Object.entries(grade.upload_files).filter(([, url]) => serviceUrlAllowed(url)),
      )
    : null
const listOf = (value) => (Array.isArray(value) ? value : [])

async function cachedGrades() {
  return listOf((await offlineCatalog.readGrades())?.grades).filter(isObject)
}

// The first cached grade whose cached lessons hold this lesson.
async function searchCachedGrades(lessonId) {
  for (const grade of await cachedGrades()) {
    if (grade.id === undefined || grade.id === null || grade.id === '') continue
    const record = await offlineCatalog.readLessonsByGrade(grade.id)
    if (listOf(record?.lessons).some((lesson) => isObject(lesson) && lesson.id === lessonId)) {
      return uploadFilesOf(grade)
    }
  }
  return null
}

export async function lookupGradeMedia(lessonId) {
  try {
    if (isOffline()) return await searchCachedGrades(lessonId)
    const lesson = await getLesson(lessonId)
    const gradeId = lesson.status === 200 ? lesson.data?.data?.grade_id : undefined
    if (gradeId === undefined || gradeId === null || gradeId === '') {
      return await searchCachedGrades(lessonId)
    }
    const cached = (await cachedGrades()).find((grade) => grade.id === gradeId)
    if (cached) return uploadFilesOf(cached)
    const grades = await listGrades()
    if (grades.status !== 200) return null
    const grade = responseList(grades.data).find((g) => isObject(g) && g.id === gradeId)
    return uploadFilesOf(grade)
  } catch (error) {
    console.warn('[viewer] grade media lookup failed', error)
    return null
  }
}
