object Form1: TForm1
  Left = 302
  Top = 111
  BorderIcons = [biSystemMenu]
  Caption = 'Fallmet'
  ClientHeight = 154
  ClientWidth = 104
  Color = clBtnFace
  Font.Color = clWindowText
  Font.Height = -11
  Font.Name = 'MS Sans Serif'
  Font.Style = []
  FormStyle = fsStayOnTop
  Position = poScreenCenter
  AutoScroll = False
  OnCreate = FormCreate
  PixelsPerInch = 96
  TextHeight = 13
  object SpeedButton1: TSpeedButton
    Left = 40
    Top = 30
    Width = 25
    Height = 25
    Caption = '+1'
    OnClick = SpeedButton1Click
  end
  object SpeedButton2: TSpeedButton
    Left = 70
    Top = 30
    Width = 25
    Height = 25
    Caption = '-1'
    OnClick = SpeedButton2Click
  end
  object Label1: TLabel
    Left = 45
    Top = 8
    Width = 58
    Height = 13
    AutoSize = False
    Caption = '0  Pixels'
  end
  object SpeedButton3: TSpeedButton
    Left = 40
    Top = 60
    Width = 25
    Height = 25
    Caption = '+5'
    OnClick = SpeedButton3Click
  end
  object SpeedButton4: TSpeedButton
    Left = 70
    Top = 60
    Width = 25
    Height = 25
    Caption = '-5'
    OnClick = SpeedButton4Click
  end
  object SpeedButton5: TSpeedButton
    Left = 40
    Top = 90
    Width = 25
    Height = 25
    Caption = '+10'
    OnClick = SpeedButton5Click
  end
  object SpeedButton6: TSpeedButton
    Left = 70
    Top = 90
    Width = 25
    Height = 25
    Caption = '-10'
    OnClick = SpeedButton6Click
  end
  object SpeedButton7: TSpeedButton
    Left = 55
    Top = 120
    Width = 25
    Height = 25
    Hint = ' About '
    ParentShowHint = False
    ShowHint = True
    Caption = '?'
    OnClick = SpeedButton7Click
  end
  object Panel1: TPanel
    Left = 0
    Top = 0
    Width = 20
    Height = 0
    BevelOuter = bvNone
    Color = clBlack
    TabOrder = 0
  end
end
