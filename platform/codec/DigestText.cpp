// SPDX-License-Identifier: MIT
#include "platform/codec/DigestText.h"

#include <algorithm>

namespace vorel::platform {

// Compares the size first, so characters are scanned only when the text has exactly hexDigits
// UTF-16 units.
bool isDigestText(QStringView text, qsizetype hexDigits) {
    return text.size() == hexDigits && std::ranges::all_of(text, [](QChar c) {
               return (c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'f');
           });
}

} // namespace vorel::platform
