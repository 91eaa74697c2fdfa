// The configuration servers and the URL each start asks.
#ifndef TARSEL_CONFIG_CONFIG_SERVERS_H
#define TARSEL_CONFIG_CONFIG_SERVERS_H

#include <string>

namespace tarsel {

// 1 QA, 2 test, anything else production.
std::string ConfigUrlForMode(int serverMode);
// The production server's certificate is verified. The QA and test servers,
// which only a developer's local debug profile selects, keep the tolerance of
// certificate problems they were always given.
bool VerifiesCertificate(int serverMode);

}  // namespace tarsel

#endif  // TARSEL_CONFIG_CONFIG_SERVERS_H
