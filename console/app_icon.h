// The program's application icon: a padlock over a document, 32x32 in 16 colours.
#pragma once

#include <QIcon>

namespace tavrin {

QIcon ApplicationIcon();

}  // namespace tavrin
