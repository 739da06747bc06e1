#pragma once
// Resource ids of the release stamp; the texts themselves are in relstamp.rc.
#define RELSTAMP_VERSION_ID   102
#define RELSTAMP_BUILD_ID     106
#define RELSTAMP_BUILDLONG_ID 107
