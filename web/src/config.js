import config from 'virtual:veyo-config'

export const appConfig = config
