object Form1: TForm1
  Caption = 'a' + #13#10 + 'b' + #99999999999
  Tag = $FFFFFFFFFFFFFFFFFF
  Left = -9223372036854775809
end
