#pragma once
// When a paired device was last seen, in French: "Jamais vu", "Vu hier", "Vu il y a 5 minutes".

#include "model/Records.h"

#include <QDateTime>
#include <QString>

namespace ParvoxLead {

// "Jamais vu" without last_seen_at; otherwise "Vu " and the relative description, which is
// empty when the date does not parse.
QString lastSeenText(const Device& device, const QDateTime& now);
QString lastSeenText(const Device& device);

// The moment relative to now in fr_FR wording, named where French has a word ("hier",
// "la semaine dernière"), in the largest calendar unit that differs between the two moments
// (years, months, weeks, days, hours, minutes, seconds) in the local time zone.
QString relativeDescription(const QDateTime& moment, const QDateTime& now);

} // namespace ParvoxLead
