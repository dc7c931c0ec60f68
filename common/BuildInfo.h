#pragma once

#include <QString>

// What this build of the agent is: the product's version and the moment it
// was compiled (taken from SOURCE_DATE_EPOCH when the build sets it, so a
// package built twice from the same source is the same).
QString productVersion();
// The compiler's date ("Mmm dd yyyy", the day padded with a blank) and time.
QString buildStamp();
// "Tarvo Agent 1.55 (sestavení …)": what --version prints.
QString versionLine();
