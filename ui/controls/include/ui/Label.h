// CLabel: a panel that shows its text, a picture, or both.
//
// Mode 0 draws the text inside the margins, mode 1 only the picture, mode 2 the picture and
// then the text without margins. The text is drawn transparently in the text colour with
// m_uFormat; DT_VCENTER and DT_BOTTOM also work for several lines (without DT_SINGLELINE):
// the label measures the text and places it itself. Pictures are placed by the same
// alignment flags at natural size, ignoring the margins. With m_bDoubleBuffer the label
// paints through an off-screen bitmap and skips the separate background erase.
//
// A picture handed over as owned is deleted when it is replaced by another or when the
// label goes; a picture not owned stays the giver's.
#pragma once

#include <string>

#include "ui/Image.h"
#include "ui/Panel.h"

class CLabel : public CPanel {
public:
    enum eMODE : int { MODE_TEXT = 0, MODE_IMAGE = 1, MODE_IMAGE_AND_TEXT = 2 };

    CLabel(int x, int y, int width, int height, bool border);
    CLabel(const std::wstring& text, int x, int y, int width, int height, bool border);
    ~CLabel() override;

    void OnFontChanged(HFONT font) override;  // redraws
    void OnEraseBackground(HDC hdc) override;
    void OnPaint(const RECT& clientRect, const PAINTSTRUCT& paint) override;

    // ---- Added operations, in their fixed order ----------------------------------------------
    // Draws picture and / or text by the mode.
    virtual void DrawContent(const RECT& rect, HDC dc);
    // Draws the window text; `padded` applies the four margins.
    virtual void DrawLabelText(const RECT& rect, HDC dc, bool padded);
    // A picture is set and the mode shows it.
    virtual bool HasImage();
    // Redraws only when the text differs.
    virtual void SetText(const std::wstring& text);
    virtual void SetText(const wchar_t* text);
    virtual void SetImage(CImage* image, bool owned);
    // Redraws only when the mode differs.
    virtual void SetMode(int mode);

    // Stores flags | DT_NOPREFIX and redraws.
    void SetFormat(UINT flags);
    const std::wstring& GetText() const { return m_strText; }
    UINT GetFormat() const { return m_uFormat; }
    int GetMode() const { return m_nMode; }
    // Paint through an off-screen bitmap (buttons do); no redraw.
    void SetDoubleBuffer(bool on) { m_bDoubleBuffer = on; }
    bool IsDoubleBuffered() const { return m_bDoubleBuffer; }
    CImage* GetImage() const { return m_pImage; }

    // Inner margins of the text, in pixels.
    INT m_nPadLeft = 0;
    INT m_nPadRight = 0;
    INT m_nPadTop = 0;
    INT m_nPadBottom = 0;

protected:
    // DrawLabelText for any text (the progress bar draws its caption with it).
    void DrawTextIn(const RECT& rect, HDC dc, bool padded, const std::wstring& text);
    void DrawImage(const RECT& rect, HDC dc);

    UINT m_uFormat = DT_NOPREFIX;
    bool m_bOwnsImage = false;
    CImage* m_pImage = nullptr;
    INT m_nMode = MODE_TEXT;
    bool m_bDoubleBuffer = false;
};
