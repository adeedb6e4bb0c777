main()
{
    a = [];
    for (i = 0; i < 100000; i++)
        a[i] = i * 2;
    return a.size;
}
