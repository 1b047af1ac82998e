#pragma once

#include <string_view>

// The administrator's launch board: one fixed HTML document served to anyone. It shows nothing
// without the administrator key, which it keeps only in the open page's memory and sends as the
// X-Admin header; every e-mail, install record and error text reaches the page as text, never as markup.
namespace kestrune::LaunchBoardPage {

// The document, UTF-8, sent unchanged as "text/html; charset=utf-8".
std::string_view html();

}  // namespace kestrune::LaunchBoardPage
