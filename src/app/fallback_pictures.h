#pragma once

#include <QColor>
#include <QIcon>

namespace alembra {

// Small line drawings for the buttons whose pictures are emoji ("👁", "📁"), for systems whose fonts have no glyph
// for them (Wine's, for one): drawn in colour at any size the button asks for.
QIcon eye_picture(const QColor& colour);
QIcon folder_picture(const QColor& colour);

} // namespace alembra
