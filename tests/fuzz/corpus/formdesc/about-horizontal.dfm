object AboutForm: TAboutForm
  Left = 3
  Top = 6
  BorderIcons = []
  Caption = 'Quorvel Crossmet'
  ClientHeight = 154
  ClientWidth = 294
  Color = clBtnFace
  Font.Color = clWindowText
  Font.Height = -11
  Font.Name = 'MS Sans Serif'
  Font.Style = []
  AutoScroll = False
  HorzScrollBar.Visible = False
  VertScrollBar.Visible = False
  PixelsPerInch = 96
  TextHeight = 13
  object Image1: TImage
    Left = 16
    Top = 16
    Width = 32
    Height = 32
    AutoSize = True
    Picture.Data = {
      0000010001002020100001000400E80200001600000028000000200000004000
      0000010004000000000080020000000000000000000010000000000000000000
      0000000080000080000000808000800000008000800080800000C0C0C0008080
      80000000FF0000FF000000FFFF00FF000000FF00FF00FFFF0000FFFFFF000000
      0000000000000000000000000000000000000000000000000000000000000000
      0000000000000000000000000000000000000000000000000000000000000000
      0000000000000000000000000000000000000000000000000000000000000000
      0000000000000000000000000000000000000000000000000000000000000000
      00000000000000000000000000000000000000000000000000000000000000BB
      9BBBBBBBBBBBBBBBBBBBBBBB9B0000BB9999999999999999999999999B0000BB
      9999999999999999999999999B0000BB9BBBBBBBBBBBBBBBBBBBBBBB9B0000BB
      9BBBBBBBBBBBBBBBBBBBBBBB9B0000BB0BBBBBBBB0BBBBBBBB0BBBBBBB0000BB
      0BBBBBBBB0BBBBBBBB0BBBBBBB0000BB0BBBBBBBB0BBBBBBBB0BBBBBBB0000BB
      0BB0BB0BB0BB0BB0BB0BB0BB0B0000BB0BB0BB0BB0BB0BB0BB0BB0BB0B0000BB
      0BB0BB0BB0BB0BB0BB0BB0BB0B0000BB0BB0BB0BB0BB0BB0BB0BB0BB0B000000
      0000000000000000000000000000000000000000000000000000000000000000
      0000000000000000000000000000000000000000000000000000000000000000
      0000000000000000000000000000000000000000000000000000000000000000
      0000000000000000000000000000000000000000000000000000000000000000
      000000000000000000000000000000000000000000000000000000000000FFFF
      FFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFF
      FFFF800000018000000180000001800000018000000180000001800000018000
      0001800000018000000180000001800000018000000180000001FFFFFFFFFFFF
      FFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFF}
  end
  object Label1: TLabel
    Left = 64
    Top = 16
    Width = 118
    Height = 24
    Caption = 'Crossmet v1.0'
    Font.Color = clBlue
    Font.Height = -21
    Font.Name = 'Arial'
    Font.Style = [fsBold]
    ParentFont = False
  end
  object Label2: TLabel
    Left = 144
    Top = 50
    Width = 12
    Height = 13
    Caption = 'By'
  end
  object Label3: TLabel
    Left = 11
    Top = 68
    Width = 101
    Height = 13
    Caption = 'I. Quorvel   E-Mail:'
  end
  object Label4: TLabel
    Left = 14
    Top = 89
    Width = 267
    Height = 14
    Cursor = crDrag
    Hint = ' Quorvel On-line '
    Caption = 'https://www.quorvel.example/rulers/'
    Font.Color = clRed
    Font.Height = -11
    Font.Name = 'Arial'
    Font.Style = []
    ParentFont = False
    ParentShowHint = False
    ShowHint = True
    OnClick = Label4Click
  end
  object Label5: TLabel
    Left = 118
    Top = 68
    Width = 167
    Height = 13
    Caption = 'rulers@quorvel.example'
    Font.Color = clBlue
    Font.Height = -11
    Font.Name = 'MS Sans Serif'
    Font.Style = []
    ParentFont = False
  end
  object Label6: TLabel
    Left = 15
    Top = 122
    Width = 176
    Height = 14
    Caption = ' Copyright © 2026 Quorvel'
    Font.Color = clMaroon
    Font.Height = -11
    Font.Name = 'Arial'
    Font.Style = []
    ParentFont = False
  end
  object Button1: TButton
    Left = 206
    Top = 116
    Width = 75
    Height = 25
    Caption = 'Close'
    TabOrder = 0
    OnClick = Button1Click
  end
end
