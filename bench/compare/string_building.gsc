main()
{
    s = "";
    for (i = 0; i < 20000; i++)
        s = s + "x";
    return s.size;
}
