/*
 * Shows a text box's report laid out on printer pages, one page at a time, and prints it. The
 * constructor builds the toolbar and the picture area. paginate then sizes the layout to the
 * printer's full page, fills the page and scale lists and renders page 1. The controls are
 * connected only after that, so the index changes caused by filling the lists reach no handler.
 * renderPage keeps the laid-out page plus five scaled copies; setZoom shows one copy and
 * placeImage moves it by the scroll values. Printing reads the text box again, perhaps only its
 * selection, and lays it out afresh on the page the printer dialog chose.
 */
#include "previewwindow.h"

#include "pagedreport.h"

#include "core/apptitle.h"
#include "core/prompter.h"
#include "ui/dialogs.h"
#include "ui/widgets.h"

#include <QApplication>
#include <QComboBox>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPageLayout>
#include <QPrinter>
#include <QPushButton>
#include <QScrollBar>
#include <QStyle>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextDocumentFragment>
#include <QTextEdit>
#include <QToolButton>

using namespace Qt::StringLiterals;

namespace {

// The scale list's texts, in the order of ZoomFactors: list index i is zoom level i + 1.
constexpr QStringView kScales[] = {u"150", u"100", u"75", u"50", u"25"};
// The zoom level taken on every resize: level 3 is the third entry, "75".
constexpr int kResizeLevel = 3; // "75"
// Both scroll bars run from 0 to this value whatever the image size. A value v moves the image v
// pixels left or up.
constexpr int kScrollMaximum = 1000;

// The report as it goes to the printer: the selection of the text box when the dialog asked for it
// and there is one, otherwise the whole text.
std::unique_ptr<QTextDocument> printedText(const QTextEdit &source, bool selectionOnly)
{
    const QTextDocument &whole = *source.document();
    // Without a selection, or when the dialog did not ask for the selection range, the whole
    // document is cloned. Otherwise a new document takes the source's default font and text option
    // before the selected fragment goes in, so unformatted runs print as they look in the box.
    if (!selectionOnly || !source.textCursor().hasSelection())
        return std::unique_ptr<QTextDocument>(whole.clone());
    auto part = std::make_unique<QTextDocument>();
    part->setDefaultFont(whole.defaultFont());
    part->setDefaultTextOption(whole.defaultTextOption());
    QTextCursor(part.get()).insertFragment(source.textCursor().selection());
    return part;
}

// A toolbar button with a standard style icon at 22 by 22 pixels, drawn flat until hovered
// (autoRaise).
QToolButton *pictureButton(QStyle::StandardPixmap picture, const QString &tip, const QString &name, QWidget *parent)
{
    auto *b = Ui::named<QToolButton>(name, parent);
    b->setIcon(parent->style()->standardIcon(picture));
    b->setToolTip(tip);
    b->setAutoRaise(true);
    b->setIconSize(QSize(22, 22));
    return b;
}

} // namespace

PreviewWindow::PreviewWindow(const TaskContext &context, QTextEdit *source, QWidget *parent)
    : QWidget(parent)
    , m_context(context)
    , m_source(source)
    , m_printer(std::make_unique<QPrinter>(QPrinter::HighResolution))
{
    setObjectName(u"Preview"_s);
    setWindowTitle(Caption.toString());
    setWindowIcon(QApplication::windowIcon());
    // The wait cursor spans construction, which includes laying out and rendering the first page.
    setCursor(Qt::WaitCursor);

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(6, 6, 6, 6);
    layout->setSpacing(6);
    layout->addLayout(buildToolBar());
    // Stretch 1 gives the picture area all the height the toolbar leaves.
    layout->addLayout(buildPages(), 1);
    paginate();
    connectControls();
    unsetCursor();
}

// Print, the zoom, the paging and "Close".
QLayout *PreviewWindow::buildToolBar()
{
    m_print = pictureButton(QStyle::SP_DialogSaveButton, u"Print"_s, u"cmdPrint"_s, this);
    m_zoomIn = pictureButton(QStyle::SP_ArrowUp, u"Zoom in"_s, u"cmdZoomIn"_s, this);
    m_zoomOut = pictureButton(QStyle::SP_ArrowDown, u"Zoom out"_s, u"cmdZoomOut"_s, this);
    m_scale = Ui::named<QComboBox>(u"cboScale"_s, this);
    m_prev = Ui::button(u"<"_s, u"cmdPrevPage"_s, this);
    m_prev->setToolTip(u"Prev page"_s);
    m_next = Ui::button(u">"_s, u"cmdNextPage"_s, this);
    m_next->setToolTip(u"Next page"_s);
    for (QPushButton *b : {m_prev, m_next})
        b->setFixedWidth(32);
    m_pageNo = Ui::named<QComboBox>(u"cboPageNo"_s, this);
    m_pageNo->setMinimumWidth(64);
    m_total = Ui::named<QLineEdit>(u"txtTotalPages"_s, this);
    m_total->setReadOnly(true);
    m_total->setFixedWidth(130);
    m_close = Ui::button(u"Close"_s, u"cmdClose"_s, this);

    auto *bar = new QHBoxLayout;
    bar->setSpacing(6);
    bar->addWidget(m_print);
    bar->addSpacing(10);
    bar->addWidget(m_zoomIn);
    bar->addWidget(m_zoomOut);
    bar->addWidget(m_scale);
    bar->addSpacing(16);
    bar->addWidget(m_prev);
    bar->addWidget(m_pageNo);
    bar->addWidget(m_next);
    bar->addWidget(m_total);
    bar->addStretch(1);
    bar->addWidget(m_close);
    return bar;
}

// The page's picture at each zoom level, one shown at a time, with its scroll bars.
QLayout *PreviewWindow::buildPages()
{
    m_area = Ui::named<QFrame>(u"PicZ"_s, this);
    m_area->setAutoFillBackground(true);
    // The area's background takes the palette's highlight colour, so the white page images stand
    // out against it.
    QPalette highlight = m_area->palette();
    highlight.setColor(QPalette::Window, highlight.color(QPalette::Highlight));
    m_area->setPalette(highlight);
    // Five labels, Pic1 to Pic5, all hidden at first; setZoom later shows exactly one of them.
    for (int i = 0; i < ZoomLevels; ++i) {
        auto *image = Ui::named<QLabel>(u"Pic"_s + QString::number(i + 1), m_area);
        image->setFrameShape(QFrame::Box);
        image->setLineWidth(1);
        image->setAutoFillBackground(true);
        QPalette white = image->palette();
        white.setColor(QPalette::Window, Qt::white);
        image->setPalette(white);
        image->hide();
        m_images[i] = image;
    }
    // The scroll bars are not tied to the area; their values only reach placeImage.
    m_vertical = Ui::named<QScrollBar>(u"VScroll1"_s, Qt::Vertical, this);
    m_horizontal = Ui::named<QScrollBar>(u"HScroll1"_s, Qt::Horizontal, this);

    auto *pages = new QGridLayout;
    pages->setSpacing(0);
    pages->addWidget(m_area, 0, 0);
    pages->addWidget(m_vertical, 0, 1);
    pages->addWidget(m_horizontal, 1, 0);
    return pages;
}

// The report laid out on the printer's pages, the first one shown at the smallest zoom.
void PreviewWindow::paginate()
{
    // The printer's page, without margins, is the page of the preview and of the print.
    m_printer->setFullPage(true);
    // With no margins, the full page rectangle in points, converted to pixels, is the size given
    // to PagedReport. onPrint makes the same computation after the dialog, so preview and print
    // share one layout.
    m_printer->setPageMargins(QMarginsF(0, 0, 0, 0), QPageLayout::Point);
    const QSizeF page = PagedReport::pixelsOfPoints(m_printer->pageLayout().fullRectPoints().size());
    if (m_source)
        m_pages = std::make_unique<PagedReport>(*m_source->document(), page);
    // Without a source text box there is no PagedReport: the count is 0, the page list stays
    // empty, nothing is rendered, and both paging buttons end disabled.
    m_pageCount = m_pages ? m_pages->pageCount() : 0;
    m_total->setText(u"Total "_s + QString::number(m_pageCount) + u" pages"_s);
    // Page numbers start at 1, so list index i stands for page i + 1, which the page-list handler
    // relies on.
    for (int n = 1; n <= m_pageCount; ++n)
        m_pageNo->addItem(QString::number(n));
    m_vertical->setRange(0, kScrollMaximum);
    m_horizontal->setRange(0, kScrollMaximum);
    QStringList scales;
    for (QStringView scale : kScales)
        scales.append(scale.toString());
    // Adding to the empty scale list selects "150" (index 0); setZoom below then puts the list on
    // level 5, "25".
    m_scale->addItems(scales);
    if (m_pageCount > 0)
        renderPage(1);
    updatePaging();
    setZoom(ZoomLevels);
}

void PreviewWindow::connectControls()
{
    // Choosing a page renders it again and refreshes the paging buttons; the zoom level stays as
    // it is.
    connect(m_pageNo, &QComboBox::currentIndexChanged, this, [this](int index) {
        setCursor(Qt::WaitCursor);
        renderPage(index + 1);
        updatePaging();
        unsetCursor();
    });
    // The arrow buttons only move the page list's index; rendering happens in the page-list
    // handler above.
    connect(m_prev, &QPushButton::clicked, this, [this] {
        if (m_pageNo->currentIndex() > 0)
            m_pageNo->setCurrentIndex(m_pageNo->currentIndex() - 1);
    });
    connect(m_next, &QPushButton::clicked, this, [this] {
        if (m_pageNo->currentIndex() + 1 < m_pageNo->count())
            m_pageNo->setCurrentIndex(m_pageNo->currentIndex() + 1);
    });
    // The index is -1 when the list has no current entry, and that is skipped.
    connect(m_scale, &QComboBox::currentIndexChanged, this, [this](int index) {
        if (index >= 0)
            setZoom(index + 1);
    });
    // Zoom in and out go through the scale list, whose handler calls setZoom. Level m_zoom sits at
    // index m_zoom - 1, so zoom in picks index m_zoom - 2 and zoom out picks index m_zoom. For
    // example, level 3 ("75") goes in to index 1 ("100") and out to index 3 ("50").
    connect(m_zoomIn, &QToolButton::clicked, this, [this] {
        if (m_zoom > 1)
            m_scale->setCurrentIndex(m_zoom - 2);
    });
    connect(m_zoomOut, &QToolButton::clicked, this, [this] {
        if (m_zoom < ZoomLevels)
            m_scale->setCurrentIndex(m_zoom);
    });
    connect(m_vertical, &QScrollBar::valueChanged, this, &PreviewWindow::placeImage);
    connect(m_horizontal, &QScrollBar::valueChanged, this, &PreviewWindow::placeImage);
    connect(m_print, &QToolButton::clicked, this, &PreviewWindow::onPrint);
    connect(m_close, &QPushButton::clicked, this, [this] { Ui::closeTaskWindow(*this); });
}

PreviewWindow::~PreviewWindow() = default;

QImage PreviewWindow::zoomImage(int level) const
{
    // A level outside 1 to 5 gives a null image instead of reading outside m_images.
    if (level < 1 || level > ZoomLevels)
        return {};
    return m_images[level - 1]->pixmap().toImage();
}

void PreviewWindow::renderPage(int page)
{
    if (!m_pages)
        return;
    m_page = page;
    m_pageImage = m_pages->render(page);
    for (int i = 0; i < ZoomLevels; ++i) {
        // Each level's size is the page image's size times its factor, rounded by toSize: a 1000
        // by 1400 page at 0.75 becomes 750 by 1050.
        const QSize size = (QSizeF(m_pageImage.size()) * ZoomFactors[i]).toSize();
        const QImage scaled = m_pageImage.isNull() ? QImage()
                                                   : m_pageImage.scaled(size, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
        // A null page image, or a scaling that yields nothing, shows the sizing error and ends
        // rendering at that level; the image is then not re-placed.
        if (scaled.isNull()) {
            m_context.prompter.plain(AppTitle, SizingError);
            return;
        }
        m_images[i]->setPixmap(QPixmap::fromImage(scaled));
        // Two pixels more in each direction leave room for the 1-pixel box frame on both sides.
        m_images[i]->resize(scaled.size() + QSize(2, 2));
    }
    placeImage();
}

void PreviewWindow::setZoom(int level)
{
    // The level is clamped to 1 to 5. The list is set under a signal blocker, so this does not
    // call itself again through the scale handler.
    m_zoom = std::clamp(level, 1, ZoomLevels);
    if (m_scale->currentIndex() != m_zoom - 1) {
        const QSignalBlocker quiet(m_scale);
        m_scale->setCurrentIndex(m_zoom - 1);
    }
    for (int i = 0; i < ZoomLevels; ++i)
        m_images[i]->setVisible(i == m_zoom - 1);
    m_zoomIn->setEnabled(m_zoom > 1);
    m_zoomOut->setEnabled(m_zoom < ZoomLevels);
    placeImage();
}

void PreviewWindow::updatePaging()
{
    const int index = m_pageNo->currentIndex();
    const bool single = m_pageCount <= 1;
    // With one page or none, both buttons are off; otherwise "<" is off on the first page and ">"
    // on the last.
    m_prev->setEnabled(!single && index > 0);
    m_next->setEnabled(!single && index + 1 < m_pageCount);
}

// The visible image stands with its left and top edges at minus the scroll values.
void PreviewWindow::placeImage()
{
    m_images[m_zoom - 1]->move(-m_horizontal->value(), -m_vertical->value());
}

void PreviewWindow::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    // Any resize returns the preview to level 3, "75". When the list is already at index 2 no
    // signal fires, so setZoom is also called directly.
    m_scale->setCurrentIndex(kResizeLevel - 1);
    setZoom(kResizeLevel);
}

void PreviewWindow::onPrint()
{
    if (!m_source)
        return;
    const bool selection = m_source->textCursor().hasSelection();
    if (!m_context.dialogs.choosePrinter(*m_printer, selection, this))
        return; // cancelled: the preview stays
    // Full page is set again after the dialog, so the page size below is the whole sheet whatever
    // the dialog left set.
    m_printer->setFullPage(true);
    const bool selectionOnly = m_printer->printRange() == QPrinter::Selection;
    const std::unique_ptr<QTextDocument> text = printedText(*m_source, selectionOnly);
    // Laid out on the page the dialog chose, as the preview lays it out on its page.
    const QSizeF page = PagedReport::pixelsOfPoints(m_printer->pageLayout().fullRectPoints().size());
    PagedReport printed(*text, page);
    printed.document().print(m_printer.get());
    // The window closes only after a print has been started.
    Ui::closeTaskWindow(*this);
}
