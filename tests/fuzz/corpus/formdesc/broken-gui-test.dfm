object Form1: TForm1
  Caption = 'Broken'
  Colour = clRed
end
