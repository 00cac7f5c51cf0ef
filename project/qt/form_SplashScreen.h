#pragma once
// The splash screen: a borderless picture with an optional bold black text
// over it that closes itself after the display time or at a click.

#include <QDialog>
#include <QImage>

#include <cstdint>
#include <string>

class QTimer;

class TSplashscreen : public QDialog {
public:
    explicit TSplashscreen(QWidget* Parent = nullptr);

    // Copies the picture and takes its size.
    void SetImage(const QImage& Picture);
    // The same from a PNG file; false when it cannot be read.
    bool LoadImageFromFile(const std::string& FileName);
    const QImage& GetImage() const { return Picture; }
    QTimer* GetShowTimer() const { return ShowTimer; }

    int32_t DisplayTime = 0; // ms, armed when shown
    std::string OverlayText;
    int32_t TextLeft = 0;
    int32_t TextTop = 0;
    int32_t TextSize = 12; // points

protected:
    void showEvent(QShowEvent* Event) override;
    void paintEvent(QPaintEvent* Event) override;
    void mousePressEvent(QMouseEvent* Event) override;

private:
    QImage Picture;
    QTimer* ShowTimer;
};

// Shows the splash modally for DisplayTime ms (or until a click).
void ShowSplashscreen(const QImage& Picture, int32_t DisplayTime, const std::string& OverlayText, int32_t TextLeft,
                      int32_t TextTop);
