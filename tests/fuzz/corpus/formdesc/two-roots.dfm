object X: TForm1
end
object Y: TForm1
end
