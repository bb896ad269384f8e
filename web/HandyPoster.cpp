// SPDX-License-Identifier: MIT
#include "web/HandyPoster.h"

#include "platform/net/HttpRequest.h"
#include "ui/Log.h"
#include "web/FormValueText.h"
#include "web/MultipartFormBuilder.h"

#include <QUrl>

namespace vorel {

// Sends the caller's variables, plus files in the multipart case, to a path under homeDir and
// reports the outcome through optional callbacks. Both load methods read the variables at the
// call, so these must be filled in beforehand; they start a fresh request and hand it to watch,
// which ties the poster's life to the request's callbacks.
std::shared_ptr<HandyPoster> HandyPoster::create() {
    return std::shared_ptr<HandyPoster>(new HandyPoster);
}

void HandyPoster::load(const QString& relativePath, const QString& method) {
    _url = homeDir + relativePath;
    // This is the bare address, so the values of the variables are not part of the logged text.
    Log::add(_url);
    platform::HttpFields fields;
    for (auto it = variables.cbegin(); it != variables.cend(); ++it)
        fields.append({it.key(), formValueText(it.value())});
    const std::shared_ptr<platform::HttpRequest> request = platform::HttpRequest::create();
    request->noCache = true;
    // GET matches in any letter case; any other text, even an empty one, leads to a form POST.
    if (method.compare(QLatin1String("GET"), Qt::CaseInsensitive) == 0)
        request->get(QUrl(_url), fields);
    else
        request->postForm(QUrl(_url), fields);
    watch(*request);
}

void HandyPoster::loadMultipartForm(const QString& relativePath) {
    _url = homeDir + relativePath;
    MultipartFormBuilder form;
    for (auto it = variables.cbegin(); it != variables.cend(); ++it)
        form.addPart(it.key(), it.value());
    for (auto it = files.cbegin(); it != files.cend(); ++it)
        form.addPart(it.key(), it.value(), it.key());
    const std::shared_ptr<platform::HttpRequest> request = platform::HttpRequest::create();
    request->noCache = true;
    // The form has to set up the request before post sends it.
    form.configure(*request);
    request->post(QUrl(_url), form.body());
    watch(*request);
}

// The request's notifications hold the poster, and the request holds itself while in flight, so
// a poster lives until its answer even when nobody else keeps it. Once the request ends and is
// released, so is the poster.
void HandyPoster::watch(platform::HttpRequest& request) {
    // Needs a shared_ptr owner, which create provides; without one shared_from_this throws
    // std::bad_weak_ptr.
    const std::shared_ptr<HandyPoster> self = shared_from_this();
    request.onComplete = [self, weakRequest = request.weak_from_this()] {
        if (const std::shared_ptr<platform::HttpRequest> answered = weakRequest.lock())
            self->_data = answered->text();
        // The text is stored first, so the handler can already read it.
        if (self->onLoadComplete)
            self->onLoadComplete();
    };
    request.onError = [self](const QString&) {
        if (self->onIOError)
            self->onIOError();
    };
    request.onRefused = [self](const QString& reason) {
        if (self->onSecurityError)
            self->onSecurityError(reason);
        // Logged whether or not a handler is set.
        Log::add(QStringLiteral("SecurityError:") + reason);
    };
}

} // namespace vorel
