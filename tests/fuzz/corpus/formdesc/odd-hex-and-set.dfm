object Form1: TForm1
  Icon.Data = {
    0A1B2
  }
  Font.Style = [fsBold, ]
end
