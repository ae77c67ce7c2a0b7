// Painting a full caption page at preview, HD and 4K sizes, and adding a sentence to a full page.
#include "captions/CaptionPage.h"
#include "captions/CaptionView.h"
#include "captions/GlyphCache.h"

#include <QApplication>
#include <QImage>
#include <benchmark/benchmark.h>

using namespace lumora;

namespace {

CaptionPage fullPage(const CaptionStyle& style)
{
    CaptionPage page;
    for (int i = 0; i < 30; ++i)
        page.add(QStringLiteral("Porque de tal manera amó Dios al mundo, que ha dado a su Hijo unigénito %1.").arg(i),
                 style);
    return page;
}

// A new page (five sentences, the newest new each time, its letters known from earlier captions) through
// the glyph cache and through Qt's own drawing, in one run: the figure is their ratio.
void paintNewPage(benchmark::State& state, CaptionPage::TextDrawing drawing)
{
    const int h = int(state.range(0));
    const int w = h * 16 / 9;
    const CaptionStyle style;
    CaptionPage page = fullPage(style);
    QImage image(w, h, QImage::Format_ARGB32_Premultiplied);
    {
        QPainter warm(&image); // the masks of the letters, as earlier captions of the run left them
        page.paint(warm, w, h, style, QString(), drawing);
    }
    int i = 0;
    for (auto _ : state) {
        state.PauseTiming();
        page.add(QStringLiteral("Y la luz en las tinieblas resplandece, y las tinieblas no prevalecieron %1.").arg(++i),
                 style);
        state.ResumeTiming();
        QPainter painter(&image);
        page.paint(painter, w, h, style, QString(), drawing);
    }
    const GlyphCache::Figures held = GlyphCache::shared().figures();
    state.SetLabel(std::to_string(w) + "x" + std::to_string(h) + ", " + std::to_string(page.lines().size()) +
                   " sentences; cache " + std::to_string(held.glyphs) + " masks " + std::to_string(held.bytes / 1024) +
                   " KiB, " + std::to_string(held.runs) + " runs " + std::to_string(held.runBytes / 1024) + " KiB, " +
                   std::to_string(held.painted) + " painted " + std::to_string(held.paintedBytes / 1024) + " KiB");
}
void newPageCached(benchmark::State& state)
{
    paintNewPage(state, CaptionPage::TextDrawing::Cached);
}
void newPageQt(benchmark::State& state)
{
    paintNewPage(state, CaptionPage::TextDrawing::Direct);
}
BENCHMARK(newPageCached)->Arg(1080)->Arg(2160)->Unit(benchmark::kMillisecond);
BENCHMARK(newPageQt)->Arg(1080)->Arg(2160)->Unit(benchmark::kMillisecond);

// The very first page of a run at 4K: every mask is filled.
void firstPageCached(benchmark::State& state)
{
    const CaptionStyle style;
    const CaptionPage page = fullPage(style);
    QImage image(3840, 2160, QImage::Format_ARGB32_Premultiplied);
    for (auto _ : state) {
        GlyphCache::shared().clear();
        QPainter painter(&image);
        page.paint(painter, 3840, 2160, style, QString());
    }
}
BENCHMARK(firstPageCached)->Unit(benchmark::kMillisecond);

void addToFullPage(benchmark::State& state)
{
    const CaptionStyle style;
    CaptionPage page = fullPage(style);
    int i = 0;
    for (auto _ : state)
        page.add(QStringLiteral("Y la luz en las tinieblas resplandece, y las tinieblas no prevalecieron %1.").arg(++i),
                 style);
}
BENCHMARK(addToFullPage)->Unit(benchmark::kMillisecond);

// A hall repaint of an unchanged page: the view copies the picture it painted before.
void hallRepaintUnchanged(benchmark::State& state)
{
    const int h = int(state.range(0));
    CaptionStyle style;
    CaptionPage page = fullPage(style);
    CaptionView hall(&page, &style);
    hall.resize(h * 16 / 9, h);
    QPixmap target(hall.size());
    hall.render(&target);
    for (auto _ : state)
        hall.render(&target);
}
BENCHMARK(hallRepaintUnchanged)->Arg(1080)->Arg(2160)->Unit(benchmark::kMillisecond);

// A caption arriving at a hall: one full picture, through the glyph cache.
void hallRenderNewPage(benchmark::State& state)
{
    const int h = int(state.range(0));
    const CaptionStyle style;
    const CaptionPage page = fullPage(style);
    const CaptionView::Snapshot snapshot{page.lines(), {}, QString(), style, QSize(h * 16 / 9, h)};
    for (auto _ : state)
        benchmark::DoNotOptimize(CaptionView::picturePainted(snapshot));
}
BENCHMARK(hallRenderNewPage)->Arg(1080)->Arg(2160)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
