/*
 * Defines the SDK's log categories with their default enabled levels.
 */
#include "sdklog.h"

Q_LOGGING_CATEGORY(lcSdk, "bgapi2.sdk", QtFatalMsg)
Q_LOGGING_CATEGORY(lcSimConfig, "bgapi2.simcam", QtWarningMsg)
Q_LOGGING_CATEGORY(lcSettings, "bgapi2.settings", QtWarningMsg)
