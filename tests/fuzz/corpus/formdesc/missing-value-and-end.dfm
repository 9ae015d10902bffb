object Form1: TForm1
  Left = 
  object B: TButton
  end
