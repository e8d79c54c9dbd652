#pragma once
// Each step of a send, its timing and outcome; never the password or the report's texts.
// Off unless QT_LOGGING_RULES turns "orvicap.send" on.

#include <QLoggingCategory>

Q_DECLARE_LOGGING_CATEGORY(lcSend)
