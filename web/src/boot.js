// The page's entry: the document's still splash is painted first, then the app, whose
// script takes the page's only thread for a while, is loaded and started behind it.
import { stillSplashPainted } from './bootSplash'

stillSplashPainted().then(() => import('./main.js'))
