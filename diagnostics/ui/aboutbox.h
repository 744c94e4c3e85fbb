#pragma once
// The About box: product title, interface version, copyright notice and a
// button that opens the maker's web site. It holds the application
// environment while it exists, so each opening is a logging session.
#include "diagnostics/ui/zeqbaseform.h"
#include "environment/zeqsingle.h"

#include <QString>
#include <QUrl>

class QFrame;
class QLabel;
class QPushButton;

namespace zeq {

class TAboutBox : public TfrmZeqBase {
    Q_OBJECT
public:
    // Builds the environment when nobody holds it; what that raises leaves here.
    explicit TAboutBox(QWidget* aOwner = nullptr);
    ~TAboutBox() override;

    // The environment goes first, then the base form's objects.
    void BeforeDestruction() override;

    static QString ProductTitle();
    static QString CopyrightNotice();
    static QUrl WebSiteAddress();

    // The file whose version the box shows; the running program unless set.
    void SetVersionFileName(const QString& aFileName) { FVersionFileName = aFileName; }

    TZeqSingle* ZeqSingle() const { return FZeqSingle.get(); }

    QPushButton* OKButton = nullptr;
    QPushButton* WebBT = nullptr;
    QFrame* pnlMain = nullptr;
    QLabel* ProductName = nullptr;
    QLabel* Version = nullptr;
    QLabel* Copyright = nullptr;

public slots:
    void WebBTClick();

protected:
    void FormShow() override;
    void keyPressEvent(QKeyEvent* aEvent) override;
    void closeEvent(QCloseEvent* aEvent) override;

private:
    QString FVersionFileName;
    TSingletonRef<TZeqSingle> FZeqSingle;
};

}  // namespace zeq
