// Painting a full caption page at preview, HD and 4K sizes, and adding a sentence to a full page.
#include "captions/CaptionPage.h"
#include "captions/CaptionView.h"
#include "captions/GlyphCache.h"

#include <QApplication>
#include <QImage>
#include <algorithm>
#include <benchmark/benchmark.h>
#include <chrono>
#include <vector>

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

// A new page (the newest sentence new each time, its letters known from earlier captions) through the glyph
// cache and through Qt's own drawing, alternately on the same pages in one loop, so that the machine's moods
// reach both alike: the figure is the median of each page's ratio. Qt's drawing of a 4K page takes a fifth
// of a second, hence fewer pages there.
void newPageInterleaved(benchmark::State& state)
{
    const int h = int(state.range(0));
    const int w = h * 16 / 9;
    const CaptionStyle style;
    CaptionPage page = fullPage(style);
    QImage image(w, h, QImage::Format_ARGB32_Premultiplied);
    {
        QPainter warm(&image); // the masks of the letters, as earlier captions of the run left them
        page.paint(warm, w, h, style, QString());
        page.paint(warm, w, h, style, QString(), CaptionPage::TextDrawing::Direct);
    }
    const auto timed = [&](CaptionPage::TextDrawing drawing) {
        const auto start = std::chrono::steady_clock::now();
        QPainter painter(&image);
        page.paint(painter, w, h, style, QString(), drawing);
        painter.end();
        return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    };
    std::vector<double> cached;
    std::vector<double> qt;
    std::vector<double> ratios;
    int i = 0;
    for (auto _ : state) {
        page.add(QStringLiteral("Y la luz en las tinieblas resplandece, y las tinieblas no prevalecieron %1.").arg(++i),
                 style);
        // Each goes first every other page: neither always meets the other's leftovers in the caches.
        double c = 0;
        double q = 0;
        if (i % 2 == 0) {
            c = timed(CaptionPage::TextDrawing::Cached);
            q = timed(CaptionPage::TextDrawing::Direct);
        } else {
            q = timed(CaptionPage::TextDrawing::Direct);
            c = timed(CaptionPage::TextDrawing::Cached);
        }
        cached.push_back(c);
        qt.push_back(q);
        ratios.push_back(c / q);
        state.SetIterationTime(c + q);
    }
    const auto median = [](std::vector<double> values) {
        std::nth_element(values.begin(), values.begin() + values.size() / 2, values.end());
        return values[values.size() / 2];
    };
    state.counters["cached_ms"] = median(cached) * 1e3;
    state.counters["qt_ms"] = median(qt) * 1e3;
    state.counters["ratio"] = median(ratios);
    state.counters["pages"] = double(ratios.size());
    const GlyphCache::Figures held = GlyphCache::shared().figures();
    state.SetLabel(std::to_string(w) + "x" + std::to_string(h) + ", " + std::to_string(page.lines().size()) +
                   " sentences; cache " + std::to_string(held.glyphs) + " masks " + std::to_string(held.bytes / 1024) +
                   " KiB, " + std::to_string(held.runs) + " runs " + std::to_string(held.runBytes / 1024) + " KiB, " +
                   std::to_string(held.painted) + " painted " + std::to_string(held.paintedBytes / 1024) + " KiB");
}
BENCHMARK(newPageInterleaved)->Arg(1080)->Iterations(201)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(newPageInterleaved)->Arg(2160)->Iterations(41)->UseManualTime()->Unit(benchmark::kMillisecond);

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
