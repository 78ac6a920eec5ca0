#pragma once

class QApplication;

namespace alembra {

// Qt's own texts (the directory chooser's buttons, the fields' context menus...) in Italian, like the agent's,
// and the Italian locale for whatever Qt formats. The translation is looked for in a "translations" folder beside
// the executable first, where the release archives put it, then where Qt itself keeps its translations; without
// it Qt's texts stay English. True when it was found.
bool speak_italian(QApplication& app);

} // namespace alembra
