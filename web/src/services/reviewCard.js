import { REVIEW_TEXT } from '@/messages'

const text = (value) => (typeof value === 'string' ? value : '')
const count = (value) => (typeof value === 'number' && Number.isFinite(value) ? String(value) : '')

// The review card's nine values from the service's study information.
export function studyInfoCard(studyInfo) {
  const info = studyInfo && typeof studyInfo === 'object' ? studyInfo : {}
  return {
    departmentLabel: text(info.province_name),
    wardLabel: text(info.ward_name),
    schoolName: text(info.school_name),
    centerName: REVIEW_TEXT.centreName,
    teacherName: text(info.teacher_name),
    gradeLabel: text(info.grade_name),
    className: text(info.class_name),
    // A class of 0 reads as unknown; 0 lessons completed is a real count.
    classSize: info.class_size === 0 ? '' : count(info.class_size),
    completedLabel: count(info.completed_lessons_count),
  }
}
