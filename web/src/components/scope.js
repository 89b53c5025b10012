// The scoped-style id of the template that renders the current component, as
// an attribute. A component that draws elements the caller styles (into the
// body, or around the caller's slot) puts it on them, so that the caller's
// scoped CSS reaches them. Call it in setup.
import { getCurrentInstance } from 'vue'

export function callerScope() {
  const id = getCurrentInstance()?.vnode.scopeId
  return id ? { [id]: '' } : {}
}
