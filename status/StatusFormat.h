#pragma once

#include "status/StatusFigures.h"

#include <QByteArray>
#include <QJsonObject>

// The figures in Prometheus' text format (version 0.0.4): a gauge or
// counter per figure, times as seconds since the epoch, an absent time
// left out.
QByteArray prometheusText(const StatusFigures &figures);

// The same figures as one small JSON object; times in ISO 8601 with milliseconds and their
// offset, an absent time as null.
QByteArray statusJson(const StatusFigures &figures);
// That object, for documents that carry it inside.
QJsonObject statusObject(const StatusFigures &figures);
