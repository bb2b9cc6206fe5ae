/*
 * Implements the passive side of a web request: header lookup in a response, printable state names
 * and the event that carries a state, a request handle and a response to a handler. Nothing here
 * touches the network or changes a request. Both lookups share one case-insensitive comparison, so
 * they agree on whether a header exists.
 */
#include "platform/web_request.h"

#include <algorithm>

#include "platform/web_transfer_state.h"

namespace installer::platform {

wxDEFINE_EVENT(EVT_WEB_REQUEST_STATE, WebRequestEvent);
wxDEFINE_EVENT(EVT_WEB_REQUEST_DATA, WebRequestEvent);

WebResponse::WebResponse(int status, std::string url,
                         std::vector<std::pair<std::string, std::string>> headers, std::string body)
    : status_(status), url_(std::move(url)), headers_(std::move(headers)), body_(std::move(body)) {}

std::string WebResponse::header(std::string_view name) const {
    // Searching from the back makes the last of several equal names win.
    for (auto it = headers_.rbegin(); it != headers_.rend(); ++it) {
        if (equalsIgnoringAsciiCase(it->first, name)) {
            return it->second;
        }
    }
    // A header sent with an empty value gives the same result; hasHeader() tells the two apart.
    return {};
}

bool WebResponse::hasHeader(std::string_view name) const {
    return std::ranges::any_of(
        headers_, [&](const auto& header) { return equalsIgnoringAsciiCase(header.first, name); });
}

const char* toString(WebRequest::State state) {
    switch (state) {
        case WebRequest::State::Idle:
            return "idle";
        case WebRequest::State::Unauthorized:
            return "unauthorized";
        case WebRequest::State::Active:
            return "active";
        case WebRequest::State::Completed:
            return "completed";
        case WebRequest::State::Failed:
            return "failed";
        case WebRequest::State::Cancelled:
            return "cancelled";
    }
    // Reached only by a value outside the enumeration.
    return "unknown";
}

// The event owns its texts, while its request handle shares the request and so keeps it alive as
// long as the event exists.
WebRequestEvent::WebRequestEvent(wxEventType type, int id, WebRequest::State state,
                                 WebRequest request, WebResponse response,
                                 std::string errorDescription, std::string data)
    : wxEvent(id, type),
      state_(state),
      request_(std::move(request)),
      response_(std::move(response)),
      errorDescription_(std::move(errorDescription)),
      data_(std::move(data)) {}

}  // namespace installer::platform
