// A site's or a proxy's request for a user name and a password, asked the
// program's way and in Russian, in place of the engine's English dialog: a
// window over the page's that names the host asking, so that it cannot pass
// for the program's own «Логин и пароль», and that holds nothing else up.
// What is typed goes to that host for this run only; nothing is stored.
#pragma once

#include <webkit2/webkit2.h>

namespace kloverta::webkit_detail {

// Asks for the sign-ins that `view`'s pages need from now on, until it goes.
void AskForSignIns(WebKitWebView* view);

}  // namespace kloverta::webkit_detail
