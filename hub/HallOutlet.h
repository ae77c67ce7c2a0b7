#pragma once

#include "captions/CaptionPage.h"
#include "captions/CaptionStyle.h"
#include "engine/Subscribers.h"
#include "hub/Outlet.h"

#include <set>
#include <utility>

namespace lumora {

// The hall's sentences: the hall's language, and the second one of a two-language hall in its half. It lays
// them out with the hall's style as the window keeps it; the page is its own, the screens only read it.
class HallOutlet : public Outlet {
public:
    explicit HallOutlet(const CaptionStyle& hallStyle);

    void runStarted(const RunStart& run) override;
    void released(const Caption& caption, qint64 atMs) override;
    void corrected(const Caption& caption, qint64 atMs) override;
    void retracted(int sentence, qint64 atMs) override;

    // Where a released caption went: onto the page as the hall's language, and as the second language of a
    // two-language hall (either, both or neither).
    Subscribers<Caption, bool, bool> placed;

    // The operator's commands: the hall cleared, a sample sentence to try the style (with the second
    // language's beside it when the hall shows two), the second half cleared when its language changed.
    void clear() { hallPage.clear(); }
    void showSample(const QString& sentence, const QString& secondSentence);
    void clearSecond() { hallPage.clearSecond(); }

    const CaptionPage& page() const { return hallPage; }

private:
    bool isSecond(const Caption& caption) const;

    const CaptionStyle& style;
    CaptionPage hallPage;
    QString hallLanguage;                    // of the current or last run; before any, of the defaults
    std::set<std::pair<int, bool>> takenOff; // sentences a retraction took off the page, and from which half
};

} // namespace lumora
